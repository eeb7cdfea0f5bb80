// The console of whoever started the stub from a command line: where a
// silent run, the listing, the test and the usage go. The stub is a GUI
// program, so it has a console only when its handles were passed on
// (redirected output) or when it attaches to its parent's.
#include <windows.h>

#include "ui/stub.h"

namespace tovi::ui {
namespace {

bool attachTried = false;

}  // namespace

HANDLE consoleHandle(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h && h != INVALID_HANDLE_VALUE) return h;
  if (!attachTried) {
    attachTried = true;
    AttachConsole(ATTACH_PARENT_PROCESS);
  }
  h = GetStdHandle(which);
  if (h && h != INVALID_HANDLE_VALUE) return h;
  // Attached to a console whose handles were not handed to this process.
  h = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) SetStdHandle(which, h);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void writeConsole(DWORD which, const char* utf8, size_t length) {
  HANDLE h = consoleHandle(which);
  if (!h || length == 0) return;
  DWORD mode, done;
  if (GetConsoleMode(h, &mode)) {
    // A console shows UTF-16 whatever its code page; a file or a pipe gets
    // the bytes, UTF-8 as `tovisfx` writes them.
    wchar_t wide[1024];
    while (length > 0) {
      int take = length > 512 ? 512 : static_cast<int>(length);
      // Never cut a UTF-8 sequence in two.
      while (take < static_cast<int>(length) && (static_cast<uint8_t>(utf8[take]) & 0xC0) == 0x80) --take;
      const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, take, wide, 1024);
      WriteConsoleW(h, wide, static_cast<DWORD>(n), &done, nullptr);
      utf8 += take;
      length -= static_cast<size_t>(take);
    }
  } else {
    WriteFile(h, utf8, static_cast<DWORD>(length), &done, nullptr);
  }
}

void ConsoleHost::showMessage(MessageKind, const char* text) {
  char line[3 * (platform::kMaxPath + 96) + 2];
  size_t n = platform::sjisToUtf8(text, lstrlenA(text), line, sizeof line - 1);
  line[n++] = '\n';
  writeConsole(STD_ERROR_HANDLE, line, n);
}

}  // namespace tovi::ui
