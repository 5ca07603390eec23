// The ids of the demo wizard's and demo sheet's resources, for the tests of
// the sheet framework and the pictures.
#pragma once

#define IDB_DEMO_WATERMARK 1
#define IDB_DEMO_HEADER 2

#define IDS_DEMO_WIZARD 1
#define IDS_NAME_TITLE 2
#define IDS_NAME_SUBTITLE 3
#define IDS_OPTIONS_TITLE 4
#define IDS_OPTIONS_SUBTITLE 5
#define IDS_DEMO_SHEET 6
#define IDS_GENERAL_TAB 7
#define IDS_ADVANCED_TAB 8

#define IDD_DEMO_WELCOME 300
#define IDD_DEMO_NAME 301
#define IDD_DEMO_OPTIONS 302
#define IDD_DEMO_DONE 303
#define IDD_DEMO_DONE_PLAIN 304
#define IDD_DEMO_GENERAL 305
#define IDD_DEMO_ADVANCED 306
#define IDD_DEMO_LISTS 307

#define IDC_TITLE 4263
#define IDC_SUMMARY 4031
#define IDC_NOTE 4317
#define IDC_INTRO 4000
#define IDC_NAME 4060
#define IDC_PORT 4061
#define IDC_TIMEOUT 4062
#define IDC_ENABLED 4070
#define IDC_DAILY 4071
#define IDC_WEEKLY 4072
#define IDC_MONTHLY 4073
#define IDC_KIND 4074
#define IDC_SERVERS 4075
#define IDC_SCHEDULES 4051
#define IDC_PACKAGES 4104
