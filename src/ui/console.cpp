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

void writeConsole(DWORD which, const wchar_t* text) {
  HANDLE h = consoleHandle(which);
  if (!h) return;
  DWORD mode, done;
  const int length = lstrlenW(text);
  if (GetConsoleMode(h, &mode)) {
    // A console shows UTF-16 whatever its code page.
    WriteConsoleW(h, text, static_cast<DWORD>(length), &done, nullptr);
    return;
  }
  // A file or a pipe gets UTF-8, as `tovisfx` writes it. Every text here is
  // one message or the usage, well within the buffer.
  char utf8[1200];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof utf8, nullptr, nullptr);
  WriteFile(h, utf8, static_cast<DWORD>(n), &done, nullptr);
}

void ConsoleHost::showMessage(MessageKind, const char* text) {
  WideText wide(text);
  writeConsole(STD_ERROR_HANDLE, wide);
  writeConsole(STD_ERROR_HANDLE, L"\n");
}

}  // namespace tovi::ui
