// A failure of the stand-in host. Its text names the step that went wrong; its
// kind is the program's exit code (the table of kUsage, in options.cpp).
#pragma once

#include <stdexcept>
#include <string>

class HostError : public std::runtime_error {
 public:
  enum Kind {
    kRunFailed = 1,      // something failed while the host ran
    kBadArguments = 2,   // command line or script
    kLoadFailed = 3,     // a plug-in library, an export or its records
    kRunWithErrors = 4,  // a scripted run went through, but reported errors
  };

  HostError(Kind kind, const std::string& text) : std::runtime_error(text), kind(kind) {}

  Kind kind;
};
