// Fitting an entry path into the progress window's name label: separators
// unified, and the middle cut out, pass by pass, until the text is narrow
// enough. Written against two platform operations (text width, label width)
// so that it runs without a window.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace tovi::ui {

// Longest text shown: a path of at most 259 bytes plus one "...".
constexpr size_t kShownNameSize = platform::kMaxPath + 3;

// Pixel width of `length` bytes of `text`; false when it cannot be measured.
using MeasureText = bool (*)(void* context, const char* text, size_t length, long* width);

// Turns "\", "/" and 0xFF outside two-byte characters into "/", in place.
void unifyNameSeparators(char* text);

// Writes into `shown` (kShownNameSize bytes) the path as the label shows it:
// at most 259 bytes of `path`, separators unified, shortened while wider than
// labelWidth. Without `measure` (no device context) the unified path is
// shown whole; a failed measurement keeps the text reached so far.
void fitEntryName(const char* path, char* shown, MeasureText measure, void* context, long labelWidth);

}  // namespace tovi::ui
