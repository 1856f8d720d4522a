/*
 * Takes the path of the running executable and cuts it before the last separator.
 */
#include "program_folder.h"

#include <windows.h>

std::string ProgramFolder() {
  char path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string program(path, length);
  return program.substr(0, program.find_last_of("\\/"));
}
