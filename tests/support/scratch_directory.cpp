/*
 * Gives a test an empty directory under the temporary path and makes it the current one until the
 * object is destroyed. Relative names passed to the file methods are resolved against the stored
 * path, so they work even if the current directory changes meanwhile.
 */
#include "scratch_directory.h"

#include <windows.h>

#include <fstream>
#include <sstream>

namespace {

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      // Following these two entries would recurse without end.
      if (name == "." || name == "..") continue;
      const std::string item = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(item);
      } else {
        // DeleteFileA refuses read-only files, so the attribute is cleared first.
        SetFileAttributesA(item.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(item.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // Succeeds only on an empty directory, hence after the loop.
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

ScratchDirectory::ScratchDirectory(std::initializer_list<const char*> folders) {
  char buffer[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof buffer, buffer);
  previous = buffer;
  GetTempPathA(sizeof buffer, buffer);
  static unsigned serial = 0;
  path = std::string(buffer) + "scratch-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
  // Process ids are reused, so an earlier run may have left a tree of this name.
  RemoveTree(path);
  CreateDirectoryA(path.c_str(), nullptr);
  // Parents are not created; a nested folder must follow its parent in the list.
  for (const char* folder : folders) CreateDirectoryA((path + "\\" + folder).c_str(), nullptr);
  SetCurrentDirectoryA(path.c_str());
}

ScratchDirectory::~ScratchDirectory() {
  // Windows won't remove a directory that is a process's current one.
  SetCurrentDirectoryA(previous.c_str());
  RemoveTree(path);
}

bool ScratchDirectory::Exists(const std::string& relative) const {
  return GetFileAttributesA((path + "\\" + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ScratchDirectory::Read(const std::string& relative) const {
  std::ifstream file(path + "\\" + relative, std::ios::binary);
  if (!file) return "<missing>";
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void ScratchDirectory::Write(const std::string& relative, const std::string& bytes) const {
  std::ofstream file(path + "\\" + relative, std::ios::binary | std::ios::trunc);
  file << bytes;
}
