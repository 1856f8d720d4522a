// The folder of the running program, without a trailing separator.
#pragma once

#include <string>

std::string ProgramFolder();
