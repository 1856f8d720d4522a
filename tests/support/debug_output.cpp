/*
 * Starts a program as a debuggee and handles its debug events until it exits or the deadline
 * passes, collecting each debug string on the way. The child stands still from the arrival of an
 * event until ContinueDebugEvent, and ReadDebugString copies the text out of its memory in that
 * interval. The outcome, including a failed start or a timeout, comes back in one DebuggedRun. A
 * separate helper finds files in the running program's own folder.
 */
#include "debug_output.h"

namespace {

// The event carries only an address in the child, so the bytes are fetched with ReadProcessMemory
// and cut to the count really read. Wide text is converted to the ANSI code page, and terminating
// nulls are dropped in both forms.
std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  if (info.nDebugStringLength == 0) return "";
  if (info.fUnicode) {
    std::wstring wide(info.nDebugStringLength, L'\0');
    SIZE_T read = 0;
    ReadProcessMemory(process, info.lpDebugStringData, &wide[0], wide.size() * sizeof(WCHAR), &read);
    wide.resize(read / sizeof(WCHAR));
    while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    // The first call only measures and the second converts. Passing the length explicitly keeps a
    // terminator out of the result.
    int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), &text[0], size, nullptr, nullptr);
    return text;
  }
  std::string text(info.nDebugStringLength, '\0');
  SIZE_T read = 0;
  ReadProcessMemory(process, info.lpDebugStringData, &text[0], text.size(), &read);
  text.resize(read);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace

DebuggedRun RunUnderDebugger(const std::string& commandLine, DWORD timeoutMilliseconds) {
  DebuggedRun run;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // CreateProcessA takes a writable buffer, hence the copy.
  std::string command = commandLine;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                      &startup, &process)) {
    run.error = "CreateProcess failed, error " + std::to_string(GetLastError());
    return run;
  }
  run.started = true;
  const DWORD deadline = GetTickCount() + timeoutMilliseconds;
  while (!run.finished) {
    const DWORD now = GetTickCount();
    // The signed difference stays right when the tick count wraps. From 0xFFFFFFF0 with a timeout
    // of 100 the deadline is 0x54; at tick 0x60 the difference is -12 and the loop ends.
    if (static_cast<LONG>(deadline - now) <= 0) break;
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, deadline - now)) break;
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case OUTPUT_DEBUG_STRING_EVENT:
        run.output.push_back(ReadDebugString(process.hProcess, event.u.DebugString));
        break;
      case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger owns the file handle that comes with this event and with each DLL load, and
        // would leak it if it were not closed.
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The loader's breakpoint is the debugger's; every other exception
        // goes back to the program.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
          status = DBG_EXCEPTION_NOT_HANDLED;
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        run.exitCode = event.u.ExitProcess.dwExitCode;
        // The loop condition is tested only after ContinueDebugEvent below, which the child still
        // needs in order to finish exiting.
        run.finished = true;
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  // A failed wait ends up here as well. exitCode keeps its initial 0, so callers must look at
  // finished or error.
  if (!run.finished) {
    run.error = "the program did not end in time";
    TerminateProcess(process.hProcess, 1);
    DebugActiveProcessStop(process.dwProcessId);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

std::string BesideThisProgram(const char* fileName) {
  char path[MAX_PATH] = "";
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  size_t slash = folder.find_last_of("\\/");
  // The slash stays part of the folder; a path without one yields the bare file name.
  return (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + fileName;
}
