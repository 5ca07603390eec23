// The ids of the console module's resources. Below 20000 they are the ids
// the console's texts have always had; from 20000 up they are ids of ours
// for texts that had none. Read by the resource script and by C++.
#pragma once

// ---- Texts with their own ids ------------------------------------------------
#define IDS_VELTRA_VESK_LIBRARY 6
#define IDS_VESK_LIBRARY 52
#define IDS_NOT_LOCKED_CHANGES_LOST 104
#define IDS_PROPERTIES_CAPTION 120
#define IDS_NEW_PACKAGE 122
#define IDS_NEW_CID_CONFIGURATION 123
#define IDS_UNDELETE_FAILED 131
#define IDS_DELETE_SCHEDULE 154
#define IDS_UNKNOWN_SYSTEM_ERROR 453
#define IDS_EXPLORER_FAILED 491
#define IDS_UPDATING_FROM_PARENT 504
#define IDS_UPDATING_FROM_CD 505
#define IDS_UPDATING_CID 506
#define IDS_CONNECTING 507
#define IDS_VERSION 551
#define IDS_LATEST_VERSION 552
#define IDS_PACKAGE_DESCRIPTION_FAILED 602
#define IDS_CREATING_CID_PATH 658

// ---- Texts that had no id ---------------------------------------------------------
// Opening a library.
#define IDS_VERSION_NOT_COMPATIBLE 20000
#define IDS_SERVER_ACCESS_FAILED 20001
#define IDS_LIBRARY_INACCESSIBLE 20002
// Editing, committing and rolling back.
#define IDS_NOW_LOCKED 20017
#define IDS_DISCARD_CHANGES 20011
#define IDS_ROLLBACK_FAILED 20012
#define IDS_TASK_RUNNING 644
#define IDS_SAVING_CHANGES 508
#define IDS_MODIFIED_BY_ANOTHER 20015
#define IDS_COMMIT_FAILED 20016
// Updates and the administration tool.
#define IDS_RUN_UPDATE_NOW 20020
#define IDS_PARENT_UPDATE_FAILED 20021
#define IDS_NO_CD_DRIVE 20022
#define IDS_INSERT_CD 20023
#define IDS_PARENT_DOWNLOAD_FAILED 20024
#define IDS_NO_PLIMADMIN_CIDS 20025
#define IDS_PLIMADMIN_MODULE_MISSING 20026
#define IDS_PLIMADMIN_START_FAILED 20027
// The folders, their views and their columns.
#define IDS_CENTRAL_INSTALLATIONS 20030
#define IDS_PACKAGES 20031
#define IDS_PACKAGES_ALL 20032
#define IDS_PACKAGES_UNSUBSCRIBED 20033
#define IDS_PACKAGES_SUBSCRIBED 20034
#define IDS_PACKAGES_PUBLISHED 20035
#define IDS_SCHEDULES 20036
#define IDS_WASTE_BIN_CONTENTS 20037
#define IDS_COLUMN_NAME 20040
#define IDS_COLUMN_LOCATION 20041
#define IDS_COLUMN_PACKAGE 20042
#define IDS_COLUMN_DESCRIPTION 20043
// Menu commands: the text and the status-bar text.
#define IDS_MENU_UPDATE_CID 20050
#define IDS_STATUS_UPDATE_CID 20051
#define IDS_MENU_UPDATE_CID_CHECKSUM 20052
#define IDS_STATUS_UPDATE_CID_CHECKSUM 20053
#define IDS_MENU_UNDELETE 20054
#define IDS_STATUS_UNDELETE 20055

// ---- The library session and its tree ------------------------------------------------
#define IDS_DELETE_CID 160
#define IDS_OLD_FORMAT 686
#define IDS_JOBS_NOT_PUBLISHED 20010
#define IDS_DELETE_PACKAGE 20018
#define IDS_COLUMN_VERSION 20060
#define IDS_COLUMN_UPDATE_TYPE 20061
#define IDS_COLUMN_MAINTAINED 20062
#define IDS_COLUMN_SUBSCRIBED 20063
#define IDS_COLUMN_HAS_CIDS 20064
#define IDS_COLUMN_USED_BY_CUSTOMISED 20065
#define IDS_COLUMN_PUBLISHED 20066
#define IDS_COLUMN_DOWNLOADED 20067
#define IDS_COLUMN_FULL_UPDATE_AFTER 20068
#define IDS_COLUMN_PLATFORM 20069
#define IDS_COLUMN_TYPE 20070
#define IDS_COLUMN_TIME_ISSUED 20071
#define IDS_YES 20072
#define IDS_NO 20073
#define IDS_MENU_SUBSCRIBE 20080
#define IDS_STATUS_SUBSCRIBE 20081
#define IDS_MENU_UNSUBSCRIBE 20082
#define IDS_STATUS_UNSUBSCRIBE 20083
#define IDS_MENU_PUBLISH 20084
#define IDS_STATUS_PUBLISH 20085
#define IDS_MENU_STOP_PUBLISHING 20086
#define IDS_STATUS_STOP_PUBLISHING 20087
#define IDS_MENU_ADD_CID 20088
#define IDS_STATUS_ADD_CID 20089
#define IDS_MENU_CUSTOMISED_COPY 20090
#define IDS_STATUS_CUSTOMISED_COPY 20091
#define IDS_MENU_MULTIPLE_CIDS 20092
#define IDS_STATUS_MULTIPLE_CIDS 20093
#define IDS_MENU_EDIT_LIBRARY 20094
#define IDS_STATUS_EDIT_LIBRARY 20095
#define IDS_MENU_COMMIT 20096
#define IDS_STATUS_COMMIT 20097
#define IDS_MENU_ROLLBACK 20098
#define IDS_STATUS_ROLLBACK 20099
#define IDS_MENU_UPDATE_NOW 20100
#define IDS_STATUS_UPDATE_NOW 20101
#define IDS_MENU_START_ADMIN_TOOL 20102
#define IDS_STATUS_START_ADMIN_TOOL 20103

// ---- Pictures ------------------------------------------------------------------------
#define IDI_LIBRARY 1
#define IDI_FOLDER 2
#define IDI_FOLDER_OPEN 3
#define IDI_PACKAGE 4
#define IDI_INSTALLATION 5
#define IDI_SCHEDULE 6
#define IDI_WASTE_BIN 7
// The frames of the progress dialog's animation, 4201 to 4208.
#define IDI_BUSY_1 4201
#define IDI_BUSY_2 4202
#define IDI_BUSY_3 4203
#define IDI_BUSY_4 4204
#define IDI_BUSY_5 4205
#define IDI_BUSY_6 4206
#define IDI_BUSY_7 4207
#define IDI_BUSY_8 4208

// ---- Dialogs and their controls -------------------------------------------------
// "Operation in progress ...": the animation, the task's text and its bar.
#define IDD_PROGRESS 491
#define IDC_PROGRESS_ICON 4209
#define IDC_TASK_TEXT 4136
#define IDC_TASK_PROGRESS 4218
// "Update library": what an update now covers.
#define IDD_UPDATE_LIBRARY 431
#define IDC_UPDATE_PACKAGE_LIST 4081
#define IDC_UPDATE_ALL_CIDS 4083
