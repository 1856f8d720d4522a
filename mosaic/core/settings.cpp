#include "settings.h"

#include <cstdio>
#include <cstring>

namespace vitrel {

namespace {

template <class Number>
bool ReadNumber(std::istream& file, Number* number) {
  Number value;
  if (!(file >> value)) return false;
  *number = value;
  return true;
}

}  // namespace

Settings ReadSettings(std::istream& file, Settings values) {
  file >> std::dec;
  uint32_t firstChannel = 0;
  int32_t allChannels = 0;
  if (!ReadNumber(file, &values.rows) || !ReadNumber(file, &values.columns) || !ReadNumber(file, &values.zapTime) ||
      !ReadNumber(file, &firstChannel))
    return values;
  values.firstChannel = static_cast<int32_t>(firstChannel);
  if (!ReadNumber(file, &allChannels)) return values;
  values.allChannels = allChannels != 0;
  ReadNumber(file, &values.quality);
  return values;
}

size_t SettingsLine(const Settings& values, char (&line)[kSettingsLineCapacity]) {
  const int length = snprintf(line, sizeof line, "%d  %d  %d  %d  %d  %d\r\n", static_cast<int>(values.rows),
           static_cast<int>(values.columns), static_cast<int>(values.zapTime), static_cast<int>(values.firstChannel),
           values.allChannels ? 1 : 0, static_cast<int>(values.quality));
  return length > 0 ? static_cast<size_t>(length) : 0;
}

bool AppendToPath(char* path, size_t capacity, const char* part) {
  const size_t length = strnlen(path, capacity);
  const size_t partLength = strlen(part);
  if (length >= capacity || partLength >= capacity - length) return false;
  memcpy(path + length, part, partLength + 1);
  return true;
}

}  // namespace vitrel
