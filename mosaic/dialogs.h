// The about box and the preferences dialog of X_Vitrel.
#pragma once

#include <windows.h>

class VitrelPlug;

// The plug-in whose preferences dialog is open; null at all other times.
extern VitrelPlug* prefsPlugin;

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

INT_PTR CALLBACK PrefsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void SetPrefsDialogTexts(VitrelPlug* plugin, HWND dialog);
void FillPrefsDialog(HWND dialog, VitrelPlug* plugin);
void ReadPrefsDialog(HWND dialog, VitrelPlug* plugin);
