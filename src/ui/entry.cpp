// The stub's entry point. The runtime (msvcrt.dll) initialises itself when
// it is loaded, so the program needs no start-up code of its own: it builds
// the session, runs the message loop and ends the process with its result.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "ui/stub.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // One per process, living until the process ends. On the heap: in the
  // image its header buffer would be stored in the file as initialised data,
  // and on the stack its frame would pass the 4 KB that the build allows
  // without stack probes.
  void* memory = malloc(sizeof(tovi::SfxSession));
  if (!memory) return tovi::ui::kExitNotStarted;
  tovi::SfxSession& session = *new (memory) tovi::SfxSession;
  // Built here, not as a global, so that nothing of it is stored in the file.
  tovi::ui::WindowHost host;
  session.host = &host;
  if (!tovi::ui::constructSession(session, instance)) {
    tovi::destroySession(session);
    // Most often a folder (where it was started, or the configured
    // destination) longer than the program takes: it is refused, never cut.
    MessageBoxW(nullptr,
                tovi::ui::japaneseTexts()
                    ? L"\u5C55\u958B\u3092\u59CB\u3081\u3089\u308C\u307E\u305B\u3093\u3002\u3053\u306E\u30D5"
                      L"\u30A1\u30A4\u30EB\u3092\u8AAD\u3081\u306A\u3044\u304B\u3001\u30D5\u30A9\u30EB\u30C0"
                      L"\u306E\u30D1\u30B9\u304C\u9577\u3059\u304E\u307E\u3059\u3002"
                    : L"Cannot extract: this file cannot be read, or a folder path is too long.",
                tovi::ui::kDefaultTitleWide, MB_OK | MB_ICONERROR);
    return tovi::ui::kExitNotStarted;
  }
  int result = tovi::ui::runMessageLoop();
  tovi::destroySession(session);
  return result;
}

// The linker's symbol for the start of the image, which is the module handle
// of the program (no GetModuleHandleA needed); the command line is ignored.
extern "C" IMAGE_DOS_HEADER __ImageBase;

extern "C" void stubEntry() {
  // Before anything can load a DLL (the shell and common-controls calls
  // pull in DLLs that are not KnownDLLs): from now on DLLs come only from
  // System32, never from the folder the program was started from, which is
  // often a Downloads folder full of other files. Looked up rather than
  // imported so that a Windows without the call still starts the program.
  using SetSearch = BOOL(WINAPI*)(DWORD);
  if (auto setSearch = reinterpret_cast<SetSearch>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
    setSearch(0x800);  // LOAD_LIBRARY_SEARCH_SYSTEM32
  }
  ExitProcess(static_cast<UINT>(WinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr, nullptr, SW_SHOWDEFAULT)));
}
