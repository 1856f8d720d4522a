// The text of a menu item: a localized label followed by its key hint.
#pragma once

#include <stddef.h>

namespace vitrel {

constexpr size_t kMenuLabelCapacity = 64;

// Puts `label` and `hint` together in `text`, a buffer of `capacity` bytes.
// A label too long for both is cut so that the key hint still shows; the text
// is always terminated.
void ComposeMenuLabel(char* text, size_t capacity, const char* label, const char* hint);

}  // namespace vitrel
