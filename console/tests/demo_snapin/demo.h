// The ids of the demo snap-in's resources.
#pragma once

#define IDS_DEMO_NAME 1
#define IDS_PACKAGES 2
#define IDS_SCHEDULES 3
#define IDS_WASTE_BIN 4
#define IDS_COLUMN_NAME 5
#define IDS_COLUMN_VERSION 6
#define IDS_COLUMN_DESCRIPTION 7
#define IDS_MENU_ADD_PACKAGE 8
#define IDS_STATUS_ADD_PACKAGE 9
#define IDS_MENU_UNDELETE 10
#define IDS_STATUS_UNDELETE 11
#define IDS_NEW_PACKAGE 12
#define IDS_PACKAGE_PAGE 13

#define IDD_PACKAGE 100
#define IDC_NAME 1000
#define IDC_DESCRIPTION 1001
#define IDD_START 101
#define IDC_WELCOME 1010
#define IDC_OPEN 1011

// These four values repeat those of the first IDS_ ids, so 1 to 4 are told apart by the kind of
// resource asked for; a new icon continues from 5 whatever the strings use.
#define IDI_FOLDER 1
#define IDI_FOLDER_OPEN 2
#define IDI_ITEM 3
#define IDI_LEAF 4
