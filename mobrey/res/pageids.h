// The ids of the schedule kinds' pages, in a resource table of their own.
#pragma once

#define IDD_DAILY_PAGE 100
#define IDD_WEEKLY_PAGE 101
#define IDD_MONTHLY_PAGE 102
#define IDD_DAY_OF_WEEK_PAGE 103

#define IDC_HOUR 1001
#define IDC_MINUTE 1002
#define IDC_DAY 1003
#define IDC_WEEKDAY 1004
#define IDC_WEEK 1005
// Sunday to Saturday, in the order of the weekday bits.
#define IDC_SUNDAY 1010
#define IDC_MONDAY 1011
#define IDC_TUESDAY 1012
#define IDC_WEDNESDAY 1013
#define IDC_THURSDAY 1014
#define IDC_FRIDAY 1015
#define IDC_SATURDAY 1016
