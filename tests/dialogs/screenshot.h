// PNG pictures of real windows, caption and frame included.
#pragma once

#include <windows.h>

#include <string>

// The folder "screenshots" of the build tree, beside the test programs' "bin".
std::string ScreenshotFolder();

// Paints `window` with its children now and saves it as `name` in the
// screenshot folder; returns false and says why when it cannot.
bool SaveScreenshot(HWND window, const std::string& name, std::string* error);
