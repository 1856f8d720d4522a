/*
 * Turns text such as "720x576i" into a picture format and back. ParsePictureFormat collects the
 * values in a local format and writes the caller's only after every check has passed, so a failed
 * parse leaves it untouched.
 */
#include "picture_format.h"

#include <cstdlib>

namespace {

bool Dimension(const std::string& digits, int32_t* value) {
  // Six digits at most keep the value below 1000000, within int32_t. The digit test also refuses
  // the signs and leading spaces that strtol would take.
  if (digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
  return true;
}

}  // namespace

std::string PictureFormat::name() const {
  return std::to_string(width) + "x" + std::to_string(height) + (interlaced ? "i" : "p");
}

bool ParsePictureFormat(const std::string& text, PictureFormat* format, std::string* problem) {
  const size_t x = text.find('x');
  PictureFormat read;
  // The length test comes first so that the height has at least one character: in "720x576i" x is
  // 3, and the height takes 8 - 3 - 2 = 3 characters.
  if (x == std::string::npos || text.size() < x + 3 || (text.back() != 'i' && text.back() != 'p') ||
      !Dimension(text.substr(0, x), &read.width) ||
      !Dimension(text.substr(x + 1, text.size() - x - 2), &read.height)) {
    *problem = "needs WxHi or WxHp, got '" + text + "'";
    return false;
  }
  read.interlaced = text.back() == 'i';
  if (read.width < PictureFormat::kMinimumSize || read.width > PictureFormat::kMaximumWidth ||
      read.width % 2 != 0) {
    *problem = "needs an even width from 16 to 2048, got " + std::to_string(read.width);
    return false;
  }
  if (read.height < PictureFormat::kMinimumSize || read.height > PictureFormat::kMaximumHeight ||
      (read.interlaced && read.height % 2 != 0)) {
    *problem =
        "needs a height from 16 to 1400, even when interlaced, got " + std::to_string(read.height);
    return false;
  }
  *format = read;
  return true;
}
