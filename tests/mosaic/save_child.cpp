// A program that accepts the preferences of the real X_Vitrel.dll in the
// current directory, with 2 rows, 3 columns, 1000 ms, first channel 1, all
// channels off and standard quality typed in, and that ends itself abruptly
// during the save, as a crash would: just before the plug-in's call number N
// (from 1, the argument) to one of the kernel32 functions through which a
// save changes files (those of them that it imports). The plug-in's waits
// between tries return at once.
// Exit code 9: ended at call N; 0: the save ended in fewer calls; 1: the
// set-up failed.
#include <cstdlib>

#include "import_patch.h"
#include "modal_dialog.h"
#include "plugin_loader.h"
#include "resources/resource.h"
#include "scripted_host.h"
#include "video_frame.h"
#include "vitrel_view.h"

namespace {

enum : UINT { kCrashed = 9 };

long crashAtCall = 0;
long calls = 0;

void CountCall() {
  if (++calls == crashAtCall) TerminateProcess(GetCurrentProcess(), kCrashed);
}

// The functions counted, and the real one behind each.
enum Counted {
  kCreateFile,
  kWriteFile,
  kSetEndOfFile,
  kFlushFileBuffers,
  kCloseHandle,
  kMoveFileEx,
  kDeleteFile,
  kKinds
};
const void* originals[kKinds];

// Counts a call of `kind` and returns the real function, of the type of the
// declared one that is passed.
template <Counted kind, class Function>
Function* CountAndGetReal(Function*) {
  CountCall();
  return reinterpret_cast<Function*>(const_cast<void*>(originals[kind]));
}

HANDLE WINAPI CountedCreateFileA(LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
  return CountAndGetReal<kCreateFile>(&CreateFileA)(path, access, sharing, security, disposition, flags, templateFile);
}

BOOL WINAPI CountedWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  return CountAndGetReal<kWriteFile>(&WriteFile)(file, data, size, written, overlapped);
}

BOOL WINAPI CountedSetEndOfFile(HANDLE file) { return CountAndGetReal<kSetEndOfFile>(&SetEndOfFile)(file); }

BOOL WINAPI CountedFlushFileBuffers(HANDLE file) { return CountAndGetReal<kFlushFileBuffers>(&FlushFileBuffers)(file); }

BOOL WINAPI CountedCloseHandle(HANDLE handle) { return CountAndGetReal<kCloseHandle>(&CloseHandle)(handle); }

BOOL WINAPI CountedMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  return CountAndGetReal<kMoveFileEx>(&MoveFileExA)(from, to, flags);
}

BOOL WINAPI CountedDeleteFileA(LPCSTR path) { return CountAndGetReal<kDeleteFile>(&DeleteFileA)(path); }

void WINAPI NoWait(DWORD) {}

// Points the module's import of `function` at `counted`, keeping the
// original for it.
std::unique_ptr<ImportPatch> Count(HMODULE module, const char* function, Counted kind, const void* counted) {
  std::unique_ptr<ImportPatch> patch(new ImportPatch(module, "kernel32.dll", function, counted));
  originals[kind] = patch->Original();
  return patch;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  crashAtCall = strtol(argv[1], nullptr, 10);
  ScriptedHost host(20, 1);
  VideoFrame frame(720, 576, true);
  LoadedPlugin plugin("X_Vitrel.dll", &host);
  if (!plugin.Video()) return 1;
  plugin.Video()->frameInfo = frame.Info();
  VitrelView vitrel(plugin.Generic(), plugin.Video());
  plugin.Generic()->Init();
  vitrel.SetSettings(2, 3, 1000, 1, false, 0);

  const HMODULE module = plugin.Module();
  std::unique_ptr<ImportPatch> patches[] = {
      Count(module, "CreateFileA", kCreateFile, reinterpret_cast<const void*>(&CountedCreateFileA)),
      Count(module, "WriteFile", kWriteFile, reinterpret_cast<const void*>(&CountedWriteFile)),
      Count(module, "SetEndOfFile", kSetEndOfFile, reinterpret_cast<const void*>(&CountedSetEndOfFile)),
      Count(module, "FlushFileBuffers", kFlushFileBuffers, reinterpret_cast<const void*>(&CountedFlushFileBuffers)),
      Count(module, "CloseHandle", kCloseHandle, reinterpret_cast<const void*>(&CountedCloseHandle)),
      Count(module, "MoveFileExA", kMoveFileEx, reinterpret_cast<const void*>(&CountedMoveFileExA)),
      Count(module, "DeleteFileA", kDeleteFile, reinterpret_cast<const void*>(&CountedDeleteFileA)),
  };
  ImportPatch wait(module, "kernel32.dll", "Sleep", reinterpret_cast<const void*>(&NoWait));
  // A function that the plug-in does not import is not called either; every
  // save opens and writes a file.
  if (!patches[kCreateFile]->Applied() || !patches[kWriteFile]->Applied()) return 1;

  ModalDialogAnswer answer(IDOK);
  MSG message = {};
  message.hwnd = host.Window();
  message.message = WM_COMMAND;
  message.wParam = MAKEWPARAM(IDM_PREFERENCES, 0);
  plugin.Generic()->HandleMessage(&message);
  return answer.Answered() ? 0 : 1;
}
