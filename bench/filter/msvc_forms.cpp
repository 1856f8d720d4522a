// FLT_Quadrel.dll's code as its own build makes it (its sources, clang in
// Microsoft's object model, the DLL's options) in a DLL of its own, whose form
// of the line pass a benchmark or a test can choose: the programs that force
// a form otherwise run the other compiler's build of the same code.
#include "host_tables.h"
#include "quadrel_filter.h"

// The filter's descriptor with `form` in use from now on, its programs
// derived again; null when this processor cannot run the form.
extern "C" __declspec(dllexport) const FilterPluginInfo* __cdecl QuadrelInFormAsTheDllBuildsIt(int form) {
  if (!ForceFilterForm(static_cast<FilterForm>(form))) return nullptr;
  return GetFilterPluginInfo();
}
