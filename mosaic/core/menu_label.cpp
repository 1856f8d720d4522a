/*
 * Joins two strings in a bounded buffer, giving the second one first claim on the space.
 */
#include "menu_label.h"

#include <string.h>

namespace vitrel {

void ComposeMenuLabel(char* text, size_t capacity, const char* label, const char* hint) {
  if (capacity == 0) return;
  const size_t room = capacity - 1;
  size_t hintLength = strlen(hint);
  if (hintLength > room) hintLength = room;
  size_t labelLength = strlen(label);
  // The hint is already capped at room, so this cannot wrap: capacity 8 and a 3-byte hint leave 4
  // label bytes.
  if (labelLength > room - hintLength) labelLength = room - hintLength;
  memcpy(text, label, labelLength);
  memcpy(text + labelLength, hint, hintLength);
  text[labelLength + hintLength] = '\0';
}

}  // namespace vitrel
