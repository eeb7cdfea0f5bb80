// An archive text as the wide Windows calls take it, for the stub's window
// and its shell integration alike.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace tovi::platform {

// An archive text (Shift_JIS, escaped units for what it lacks) as UTF-16:
// names and configuration texts are converted with code page 932, never
// with the ANSI code page, so every system shows them alike. Longer texts
// are cut.
struct WideText;
// The conversion (platform_win32.cpp); a free function, whose arguments the
// compiler passes in registers.
void widen(const char* bytes, WideText& wide);

struct WideText {
  wchar_t text[kMaxPath + 64];
  explicit WideText(const char* bytes) { widen(bytes, *this); }
  operator const wchar_t*() const { return text; }
};

// A special folder (CSIDL_*) as archive bytes into `buf` (`size` bytes);
// false when the system cannot locate it, it is empty or does not fit. The
// all-users Start menu falls back to the current user's programs. One place
// for the stub's folders: the Windows directory and the shortcuts'.
bool specialFolder(HWND owner, int csidl, char* buf, size_t size);

}  // namespace tovi::platform
