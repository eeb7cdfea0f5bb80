// The console of whoever started the stub from a command line: where a
// silent run's messages and the usage go. The stub is a GUI program, so it
// has a console only when its handles were passed on (redirected output) or
// when it attaches to its parent's.
#include <windows.h>

#include "ui/stub.h"

namespace tovi::ui {

namespace {

// The standard handle `which` (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE), from the
// parent's console when none was handed over; null when there is none.
HANDLE consoleHandle(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h && h != INVALID_HANDLE_VALUE) return h;
  // Once attached, a second call fails and changes nothing.
  AttachConsole(ATTACH_PARENT_PROCESS);
  h = GetStdHandle(which);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

}  // namespace

bool writeConsoleUtf8(DWORD which, const char* utf8, size_t length) {
  HANDLE h = consoleHandle(which);
  if (!h) return false;
  DWORD mode, done;
  if (GetConsoleMode(h, &mode)) {
    // A console shows UTF-16 whatever its code page. The pieces written here
    // are one message, the usage or a listing's buffer, well within this.
    wchar_t wide[1200];
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(length), wide, 1200);
    WriteConsoleW(h, wide, static_cast<DWORD>(n), &done, nullptr);
    return true;
  }
  // A file or a pipe gets UTF-8, as `tovisfx` writes it.
  WriteFile(h, utf8, static_cast<DWORD>(length), &done, nullptr);
  return true;
}

bool writeConsole(DWORD which, const wchar_t* text, bool newline) {
  // Converted up to its terminator, which is counted in the result (and has
  // its own byte here) but not written. Every text here is one message or the
  // usage, well within the buffer; one that were not would be written as
  // nothing (0). The line's end takes the terminator's byte: one write.
  char utf8[1200 + 1];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  const size_t length = n > 0 ? static_cast<size_t>(n - 1) : 0;
  utf8[length] = '\n';
  return writeConsoleUtf8(which, utf8, length + newline);
}

}  // namespace tovi::ui
