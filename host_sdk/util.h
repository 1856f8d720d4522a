// The host maker's library `util`, as the plug-ins see it: the language object
// that serves a module's localized strings, and the one-message log writer.
#pragma once

#include <windows.h>

#ifdef UTIL_BUILDING_DLL
#define UTIL_API __declspec(dllexport)
#else
#define UTIL_API __declspec(dllimport)
#endif

// A language known to the library by its numeric id and its two-letter name.
struct LangIDASCII {
  LANGID id;
  const char* name;
};

// Writes one report to the host's log and to the debugger output.
class UTIL_API CDebugLog {
 public:
  CDebugLog();
  ~CDebugLog();

  // Logs `text` with the Windows message of `error` put where it has "%s".
  // Nothing else in `text` is interpreted.
  void LOGWinStringError(int level, const char* text, unsigned long error);
};

// Serves the string tables of one module in the language the library chose.
class UTIL_API CLang : public CDebugLog {
 public:
  CLang();
  ~CLang();

  // Binds the object to `module`'s string tables. `languages`, `count`,
  // `section` and `key` may name a caller's own list and setting; with null
  // and 0 the library chooses the language itself.
  void LangInit(HINSTANCE module, LangIDASCII* languages, int count, char* section, char* key);

  // The text of string `id`; an empty text, never null, when it has none.
  // Valid until the next call on this object.
  char* CLang_GetString(int id) const;

  // Paints owner-drawn control `controlId` of `dialog` as a web link;
  // `drawItem` is the DRAWITEMSTRUCT of WM_DRAWITEM.
  bool DrawHTTPLink(HWND dialog, long drawItem, unsigned int controlId) const;

  LANGID Language() const { return language; }

 private:
  enum { kTextCapacity = 512 };

  HINSTANCE module;
  LANGID language;
  mutable char text[kTextCapacity];
};
