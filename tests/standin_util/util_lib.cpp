/*
 * Loads util.dll at run time and calls its C++ class members through their decorated export names,
 * with no import library. The UtilLibrary constructor fills a table of addresses, from which Lang
 * and DebugLog pick theirs, passing their own storage as the object. A UtilLibrary must outlive
 * the Lang and DebugLog objects built on it, because their destructors still call into the DLL.
 */
#include "util_lib.h"

namespace {

// The order must match kExports: kGetString is 4, and so is the index of the CLang_GetString name.
enum Member {
  kDebugLogConstructor,
  kLangConstructor,
  kDebugLogDestructor,
  kLangDestructor,
  kGetString,
  kDrawHTTPLink,
  kLOGWinStringError,
  kLangInit,
};

// On 32-bit x86 this convention passes `self` in ECX and lets the callee pop the other arguments,
// so a wrong parameter list in these types would unbalance the stack.
#define THISCALL __attribute__((thiscall))
typedef void(THISCALL* Structor)(void* self);
typedef char*(THISCALL* GetStringMember)(const void* self, int id);
typedef void(THISCALL* LangInitMember)(void* self, HINSTANCE module, void* languages, int count, char* section,
                                       char* key);
typedef void(THISCALL* LogMember)(void* self, int level, const char* text, unsigned long error);

}  // namespace

const char* const UtilLibrary::kExports[8] = {
    "??0CDebugLog@@QAE@XZ",
    "??0CLang@@QAE@XZ",
    "??1CDebugLog@@QAE@XZ",
    "??1CLang@@QAE@XZ",
    "?CLang_GetString@CLang@@QBEPADH@Z",
    "?DrawHTTPLink@CLang@@QBE_NPAUHWND__@@JI@Z",
    "?LOGWinStringError@CDebugLog@@QAEXHPBDK@Z",
    "?LangInit@CLang@@QAEXPAUHINSTANCE__@@PAULangIDASCII@@HPAD2@Z",
};

// Each name not found adds a line to `missing`; if the DLL does not load, all eight are listed.
UtilLibrary::UtilLibrary() : module(LoadLibraryA("util.dll")) {
  for (int i = 0; i < 8; ++i) {
    members[i] = module ? reinterpret_cast<void*>(GetProcAddress(module, kExports[i])) : nullptr;
    if (!members[i]) missing += std::string(kExports[i]) + "\n";
  }
}

UtilLibrary::~UtilLibrary() {
  if (module) FreeLibrary(module);
}

// Runs the DLL's constructor on the storage in `object`; the destructor below must run the
// matching one, as the compiler knows nothing of the object inside.
UtilLibrary::Lang::Lang(const UtilLibrary& owner) : library(owner) {
  reinterpret_cast<Structor>(library.Member(kLangConstructor))(object);
}

UtilLibrary::Lang::~Lang() { reinterpret_cast<Structor>(library.Member(kLangDestructor))(object); }

// Passes no language table: a null pointer with count 0, and null for section and key.
void UtilLibrary::Lang::LangInit(HINSTANCE instance) {
  reinterpret_cast<LangInitMember>(library.Member(kLangInit))(object, instance, nullptr, 0, nullptr, nullptr);
}

const char* UtilLibrary::Lang::GetString(int id) const {
  return reinterpret_cast<GetStringMember>(library.Member(kGetString))(object, id);
}

UtilLibrary::DebugLog::DebugLog(const UtilLibrary& owner) : library(owner) {
  reinterpret_cast<Structor>(library.Member(kDebugLogConstructor))(object);
}

UtilLibrary::DebugLog::~DebugLog() { reinterpret_cast<Structor>(library.Member(kDebugLogDestructor))(object); }

void UtilLibrary::DebugLog::LOGWinStringError(int level, const char* text, unsigned long error) {
  reinterpret_cast<LogMember>(library.Member(kLOGWinStringError))(object, level, text, error);
}
