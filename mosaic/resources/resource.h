// Every resource, control, command and string id of X_Vitrel, in one range.
#pragma once

// Controls of the about box
#define IDC_WEB_LINK 31000
#define IDC_ABOUT_GROUP 31011

// Controls of the preferences dialog
#define IDC_ALL_CHANNELS 31002
#define IDC_QUALITY 31003
#define IDC_FIRST_CHANNEL 31004
#define IDC_COLUMNS 31005
#define IDC_ROWS 31006
#define IDC_FIRST_CHANNEL_SPIN 31007
#define IDC_COLUMNS_SPIN 31008
#define IDC_ROWS_SPIN 31009
#define IDC_ZAP_TIME_SPIN 31010
#define IDC_FIRST_CHANNEL_LABEL 31015
#define IDC_COLUMNS_LABEL 31017
#define IDC_ROWS_LABEL 31018
#define IDC_ZAP_TIME_LABEL 31019
#define IDC_QUALITY_LABEL 31020
#define IDC_ZAP_TIME 31021

// Dialog templates
#define IDD_ABOUT 31022
#define IDD_PREFERENCES 31023

// Commands: menu items, accelerators and HandleMessage
#define IDM_ABOUT 31024
#define IDM_PREFERENCES 31025
#define IDM_RUN 31026

// Menu
#define IDR_VITREL_MENU 31027

// Strings
#define IDS_ABOUT_TITLE 31028
#define IDS_DESCRIPTION 31029
#define IDS_CANCEL 31031
#define IDS_FIRST_CHANNEL 31032
#define IDS_ALL_CHANNELS 31033
#define IDS_QUALITY_HIGH 31034
#define IDS_COLUMNS 31035
#define IDS_ROWS 31036
#define IDS_ZAP_TIME 31037
#define IDS_MENU_ABOUT 31038
#define IDS_MENU_PREFERENCES 31040
#define IDS_MENU_RUN 31041
#define IDS_PREFERENCES_TITLE 31042
#define IDS_QUALITY 31043
#define IDS_QUALITY_STANDARD 31044

// The project's web page: the caption of IDC_WEB_LINK and the target of a click on it
#define VITREL_WEB_PAGE "http://vitrel.example/"
