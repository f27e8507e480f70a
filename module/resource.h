// Resource identifiers of Qor_Ctrl.dll.
#pragma once

#define IDS_PROJNAME            100
#define IDS_CHANNEL_FORMAT      101
#define IDS_CHANNEL_SHORT       102
#define IDS_FONT_FACE           103
#define IDS_SOCKETS_INIT_FAILED 104
#define IDS_LOCALIZED_NAME      105

// Identifiers need to be unique only within one resource type, so 102, 103 and 104 can serve here
// again beside the strings with those numbers.
#define IDB_VESMIRA_CTRL_HDD    102
#define IDR_VESMIRA_CTRL_HDD    103
#define IDB_SMALL               104
#define IDR_POPUP_MENU          209
#define IDD_FULLSCREEN          210
#define IDB_LOGO_EMBLEM         211
#define IDB_NO_VIDEO            212

#define IDI_QOR_CTRL_1          1
#define IDI_QOR_CTRL_2          2

#define ID_MENU_CONNECT         32775
