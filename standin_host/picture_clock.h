// The clock of a scripted run. The mosaic plug-in times its run with
// GetTickCount and its renders with QueryPerformanceCounter; in a scripted run
// the host points those imports of the loaded library at this clock, which
// stands still while a picture is processed and advances by the picture
// period between pictures, so that a run takes no real time and comes out the
// same on every machine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace picture_clock {

// Points `module`'s imports of the three clock functions from kernel32.dll at
// the picture clock. Returns the names of those it found, space-separated;
// HostError when GetTickCount is not among them.
std::string Install(HMODULE module, const std::string& moduleName);

void Set(uint32_t milliseconds);
uint32_t Now();

}  // namespace picture_clock
