// util.dll as a module built by another compiler reaches it: its members
// under their Microsoft names, called with the thiscall convention on objects
// of the size that the plug-in's base classes give them.
//
//   UtilLibrary util;                       // loads util.dll
//   ASSERT_EQ(util.Missing(), "");
//   UtilLibrary::Lang lang(util);           // CLang::CLang on 520 bytes
//   lang.LangInit(module);
//   const char* text = lang.GetString(31028);
#pragma once

#include <windows.h>

#include <string>

#include "plugin_abi.h"

class UtilLibrary {
 public:
  // The eight members that the mosaic plug-in imports.
  static const char* const kExports[8];

  UtilLibrary();
  ~UtilLibrary();
  UtilLibrary(const UtilLibrary&) = delete;
  UtilLibrary& operator=(const UtilLibrary&) = delete;

  // The exports that util.dll lacks, one per line; empty when all are there.
  const std::string& Missing() const { return missing; }

  class Lang {
   public:
    explicit Lang(const UtilLibrary& library);
    ~Lang();
    void LangInit(HINSTANCE module);
    const char* GetString(int id) const;

   private:
    const UtilLibrary& library;
    alignas(4) BYTE object[plugin_abi::kLangPartSize];
  };

  class DebugLog {
   public:
    explicit DebugLog(const UtilLibrary& library);
    ~DebugLog();
    void LOGWinStringError(int level, const char* text, unsigned long error);

   private:
    const UtilLibrary& library;
    BYTE object[4];  // an empty class takes a byte; room to spare
  };

 private:
  void* Member(int index) const { return members[index]; }

  HMODULE module;
  void* members[8];
  std::string missing;
};
