// A loaded module's import address table: the entry through which it calls a
// function of another library, and a write to that entry. The scripted host
// gives the mosaic plug-in its picture clock this way, and the tests give the
// plug-ins their clocks and faults; the plug-ins carry no hook of their own.
#pragma once

#include <windows.h>

// The entry through which `module` calls `function` of `library` (compared
// without regard to case), or null when it imports no such function by name.
void** FindImportEntry(HMODULE module, const char* library, const char* function);

// Points the entry at `value`, through the page protection of the table.
void WriteImportEntry(void** entry, const void* value);
