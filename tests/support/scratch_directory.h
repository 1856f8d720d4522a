// A fresh directory of the test's own as the current directory, with the
// folders a plug-in expects below it; the previous current directory and an
// empty tree come back at the end.
//
//   ScratchDirectory scratch({"Plugins"});
//   scratch.Write("Plugins/Vitrel/Vitrel.ini", "5 4");
//   EXPECT_EQ(scratch.Read("Plugins/Vitrel/Vitrel.ini"), "...");
#pragma once

#include <initializer_list>
#include <string>

class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::initializer_list<const char*> folders);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path; }
  bool Exists(const std::string& relative) const;
  // The file's bytes, or "<missing>" when it cannot be opened.
  std::string Read(const std::string& relative) const;
  void Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path;
  std::string previous;
};
