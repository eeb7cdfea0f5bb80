// An archive text as the wide Windows calls take it, for the stub's window
// and its shell integration alike.
#pragma once

#include "platform/platform.h"

namespace tovi::platform {

// An archive text (Shift_JIS, escaped units for what it lacks) as UTF-16:
// names and configuration texts are converted with code page 932, never
// with the ANSI code page, so every system shows them alike. Longer texts
// are cut.
struct WideText {
  wchar_t text[kMaxPath + 64];
  explicit WideText(const char* bytes);  // platform_win32.cpp
  operator const wchar_t*() const { return text; }
};

}  // namespace tovi::platform
