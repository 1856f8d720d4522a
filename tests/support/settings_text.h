// The settings reader's two inputs for the native tests and the fuzzer: a
// string's bytes, and the reading of the same bytes through a C++ stream,
// which is how the plug-in once read its file and stays the reference that
// the reader must match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/settings.h"

class StringText {
 public:
  explicit StringText(const std::string& bytes) : bytes(bytes) {}
  int Peek() const { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : -1; }
  void Skip() { ++at; }

 private:
  const std::string& bytes;
  size_t at = 0;
};

inline vitrel::Settings ReadSettingsFromString(const std::string& bytes, vitrel::Settings values) {
  StringText text(bytes);
  return vitrel::ReadSettings(text, values);
}

namespace stream_reference {

template <class Number>
bool ReadNumber(std::istream& file, Number* number) {
  Number value;
  if (!(file >> value)) return false;
  *number = value;
  return true;
}

// The six values through operator>>, the first channel as uint32_t.
inline vitrel::Settings ReadSettings(const std::string& bytes, vitrel::Settings values) {
  std::istringstream file(bytes);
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

}  // namespace stream_reference
