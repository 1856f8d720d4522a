// The cell render as X_Vitrel.dll's own build makes it (clang in Microsoft's
// object model, the DLL's flags), in a DLL of its own for the benchmark, which
// is built by the other compiler.
#include "core/cells.h"

extern "C" __declspec(dllexport) void __cdecl ShrinkIntoCellAsTheDllBuildsIt(const vitrel::ShrinkJob* job) {
  vitrel::ShrinkIntoCell(*job);
}
