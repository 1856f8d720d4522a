/* The entry point of a DLL built in Microsoft's object model: what the static
 * part of Microsoft's runtime does for a DLL, reduced to what these modules
 * use. It runs the module's static constructors on attach and its own exit
 * list on detach. (No <windows.h>: its <stdlib.h> would declare atexit and
 * _onexit as imports, and this file defines them for the module.) */
typedef int BOOL;
typedef void* HINSTANCE;
typedef void* LPVOID;
typedef unsigned long DWORD;
enum { kProcessDetach = 0, kProcessAttach = 1 };

typedef void(__cdecl* ExitFunction)(void);
typedef int(__cdecl* OnExitFunction)(void);

extern const ExitFunction __xc_a[], __xc_z[];
__declspec(dllimport) void __cdecl _initterm(const ExitFunction*, const ExitFunction*);
__declspec(dllimport) OnExitFunction __cdecl __dllonexit(OnExitFunction, ExitFunction**, ExitFunction**);
__declspec(dllimport) void* __cdecl malloc(unsigned int);
__declspec(dllimport) void __cdecl free(void*);

/* A DLL's static destructors run when it is unloaded, not at process exit:
 * atexit and _onexit register on the module's own list, which msvcrt.dll's
 * __dllonexit grows. */
static ExitFunction* exitListBegin;
static ExitFunction* exitListEnd;

OnExitFunction __cdecl _onexit(OnExitFunction function) {
  return exitListBegin ? __dllonexit(function, &exitListBegin, &exitListEnd) : 0;
}

int __cdecl atexit(ExitFunction function) { return _onexit((OnExitFunction)function) ? 0 : -1; }

static void RunExitList(void) {
  ExitFunction* entry = exitListEnd;
  while (--entry >= exitListBegin)
    if (*entry) (*entry)();
  free(exitListBegin);
  exitListBegin = exitListEnd = 0;
}

/* A module without a DllMain of its own gets this one. */
BOOL __stdcall DefaultDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return 1;
}
#pragma comment(linker, "/alternatename:_DllMain@12=_DefaultDllMain@12")

BOOL __stdcall DllMain(HINSTANCE, DWORD, LPVOID);

BOOL __stdcall _DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == kProcessAttach) {
    /* __dllonexit reallocates the list, so it starts as an allocated block. */
    exitListBegin = exitListEnd = (ExitFunction*)malloc(32 * sizeof(ExitFunction));
    if (!exitListBegin) return 0;
    *exitListBegin = 0;
    _initterm(__xc_a, __xc_z);
  }
  const BOOL result = DllMain(instance, reason, reserved);
  if (reason == kProcessDetach && exitListBegin) RunExitList();
  return result;
}
