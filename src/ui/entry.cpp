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
    return tovi::ui::kExitNotStarted;  // no window has been shown
  }
  int result = tovi::ui::runMessageLoop();
  tovi::destroySession(session);
  return result;
}

// The linker's symbol for the start of the image, which is the module handle
// of the program (no GetModuleHandleA needed); the command line is ignored.
extern "C" IMAGE_DOS_HEADER __ImageBase;

extern "C" void stubEntry() {
  ExitProcess(static_cast<UINT>(WinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr, nullptr, SW_SHOWDEFAULT)));
}
