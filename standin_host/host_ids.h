// Command ids of the stand-in host's own menu items and accelerators, apart
// from the plug-ins' range (31000 to 31044).
#pragma once

#define IDM_HOST_PLUGIN_PREFERENCES 40001
#define IDM_HOST_EXIT 40002
#define IDM_HOST_FILTER_SWITCH 40010
#define IDM_HOST_FILTER_SETTINGS 40011
#define IDM_HOST_CHANNEL_UP 40020
#define IDM_HOST_CHANNEL_DOWN 40021

#define IDT_HOST_PICTURE 1
