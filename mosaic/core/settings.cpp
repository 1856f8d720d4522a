/*
 * Formats the values as one text line and extends a path in place, both within fixed buffers.
 */
#include "settings.h"

#include <stdio.h>
#include <string.h>

namespace vitrel {

size_t SettingsLine(const Settings& values, char (&line)[kSettingsLineCapacity]) {
  // At worst five numbers of 11 characters, one flag digit, ten spaces and CR LF make 68, so
  // nothing is cut.
  const int length = snprintf(line, sizeof line, "%d  %d  %d  %d  %d  %d\r\n", static_cast<int>(values.rows),
           static_cast<int>(values.columns), static_cast<int>(values.zapTime), static_cast<int>(values.firstChannel),
           values.allChannels ? 1 : 0, static_cast<int>(values.quality));
  return length > 0 ? static_cast<size_t>(length) : 0;
}

bool AppendToPath(char* path, size_t capacity, const char* part) {
  size_t length = 0;
  while (length < capacity && path[length] != '\0') ++length;
  const size_t partLength = strlen(part);
  // A path without a terminator gives length == capacity; testing that first keeps the subtraction
  // from wrapping.
  if (length >= capacity || partLength >= capacity - length) return false;
  memcpy(path + length, part, partLength + 1);
  return true;
}

}  // namespace vitrel
