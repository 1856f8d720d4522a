// The cell render as X_Vitrel.dll's own build makes it (clang in Microsoft's
// object model, the DLL's flags), in a DLL of its own for the benchmark, which
// is built by the other compiler. A form below 0 is the one the DLL chooses.
#include "core/cells.h"

extern "C" __declspec(dllexport) void __cdecl ShrinkIntoCellAsTheDllBuildsIt(int form, const vitrel::ShrinkJob* job) {
  if (form < 0) return vitrel::ShrinkIntoCell(*job);
  vitrel::ShrinkIntoCellAs(static_cast<vitrel::ShrinkForm>(form), *job);
}
