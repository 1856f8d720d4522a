// Arbitrary bytes as the content of the settings file: the reader takes the
// same values from them as a C++ stream does, what the loader takes always
// passes the validation rule, and what a save writes loads back as the same
// values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "settings_text.h"

namespace {

bool Valid(const vitrel::Settings& s, int32_t channelCount) {
  return s.rows >= 1 && s.rows <= 10 && s.columns >= 1 && s.columns <= 10 && s.zapTime >= 1 &&
         s.zapTime <= 20000 && s.firstChannel >= 1 && (s.firstChannel < channelCount || s.firstChannel == 1) &&
         (s.quality == 0 || s.quality == 1);
}

bool Same(const vitrel::Settings& a, const vitrel::Settings& b) {
  return a.rows == b.rows && a.columns == b.columns && a.zapTime == b.zapTime && a.firstChannel == b.firstChannel &&
         a.allChannels == b.allChannels && a.quality == b.quality;
}

// Load: read over the initial values, then validate against the host's count.
vitrel::Settings Load(const std::string& content, int32_t channelCount) {
  const vitrel::Settings read = ReadSettingsFromString(content, vitrel::kInitialSettings);
  if (!Same(read, stream_reference::ReadSettings(content, vitrel::kInitialSettings))) abort();
  return vitrel::ValidSettings(read, [channelCount] { return channelCount; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte is the host's channel count; the rest is the file.
  if (size == 0) return 0;
  const int32_t channelCount = static_cast<int8_t>(data[0]);
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);

  const vitrel::Settings loaded = Load(content, channelCount);
  if (!Valid(loaded, channelCount)) abort();

  char line[vitrel::kSettingsLineCapacity];
  const size_t length = vitrel::SettingsLine(loaded, line);
  if (length == 0 || length >= sizeof line || line[length] != '\0' || strcmp(line + length - 2, "\r\n") != 0) abort();

  const vitrel::Settings again = Load(std::string(line, length), channelCount);
  if (!Same(loaded, again)) abort();
  return 0;
}
