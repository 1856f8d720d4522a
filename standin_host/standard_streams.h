// The host's standard output and error. A program of the Windows subsystem
// has them when its starter gave them: a console or terminal, a file or a
// pipe (the tests, the scripts, Wine started from a shell); started from the
// desktop it has none, and a person sees only its window and message boxes.
// What the host writes there is UTF-8, as a terminal takes it.
#pragma once

#include <windows.h>

#include <string>

// The ANSI text `text`, as the host's and the plug-ins' texts are, in UTF-8.
std::string Utf8FromAnsi(const std::string& text);

// True when `stream` (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE) leads somewhere.
bool HasStandardStream(DWORD stream);
// Writes the ANSI text `text` in UTF-8.
void WriteStandardStream(DWORD stream, const std::string& text);

// Writes "standin_host: TEXT" and a line end to the standard error, when
// there is one.
void WriteErrorLine(const std::string& text);
