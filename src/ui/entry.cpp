// The stub's entry point. The runtime (msvcrt.dll) initialises itself when
// it is loaded, so the program needs no start-up code of its own: it reads
// its switches, builds the session and runs the window's message loop or a
// silent run, and ends the process with its result.
#include <windows.h>

#include <cstdlib>

#include "archive/extract.h"
#include "archive/run.h"
#include "base/text.h"
#include "sfx/listing.h"
#include "sfx/switches.h"
#include "ui/stub.h"

namespace tovi::ui {
namespace {

// The switches, as short as the stub's budget asks; the README has the rest.
const wchar_t kUsage[] = L"/S /X /O=ALWAYS|SKIP|NEWER /L[=JSON] /T /D=PATH\n";

// Why the program could not start: most often a folder (where it was
// started, or the configured destination) longer than the program takes;
// it is refused, never cut.
const wchar_t* notStartedText() {
  return japaneseTexts() ? L"\u5C55\u958B\u3092\u59CB\u3081\u3089\u308C\u307E\u305B\u3093\u3002\u3053\u306E\u30D5"
                           L"\u30A1\u30A4\u30EB\u3092\u8AAD\u3081\u306A\u3044\u304B\u3001\u30D5\u30A9\u30EB\u30C0"
                           L"\u306E\u30D1\u30B9\u304C\u9577\u3059\u304E\u307E\u3059\u3002\n"
                         : L"Cannot extract: this file cannot be read, or a folder path is too long.\n";
}

// The command line over the configuration: the policy, extraction only,
// the destination. False when the destination does not fit a path.
bool applySwitches(SfxSession& s, const StubSwitches& sw) {
  if (sw.overwriteGiven) s.overwrite = static_cast<uint8_t>(sw.overwrite);
  s.extractOnly = sw.extractOnly;
  if (!sw.destination) return true;
  // Converted in place into the session's own text, a path's room: it is
  // the session's before the conversion, so nothing is lost when that fails
  // (and the run does not start).
  free(s.destinationDir);
  s.destinationDir = static_cast<char*>(malloc(platform::kMaxPath));
  return s.destinationDir &&
         platform::wideToArchive(sw.destination, sw.destinationLength, s.destinationDir, platform::kMaxPath, nullptr);
}

// What OK in the destination dialog would do, without a window: nothing
// can abort it.
int runSilently(SfxSession& s) {
  if (!enterDestination(s, s.destinationDir)) return kExitNotStarted;
  extractionWorker(s);
  return finishRun(s);
}

// The listing of /L, /L=JSON and /T, one per process: zeroed by the system
// (no file space).
constinit Listing listingStorage;

// The listing, reached through a register: at its constant address the
// compiler would make the formatter's functions for that one listing, and
// every use of a field there would carry the address and its relocation.
Listing& theListing() {
  Listing* listing = &listingStorage;
  asm("" : "+r"(listing));
  return *listing;
}

// /L, /L=JSON and /T: what `tovisfx list` or `test` prints for this file,
// on the console; nothing is written to disk. The extraction's run goes
// over the entries, with each of them listed (or tested) instead of
// extracted, and tells of a damaged archive on standard error.
int listEntries(SfxSession& s, StubAction action) {
  Listing& listing = theListing();
  // Where the archive starts, as the tool's listing tells it (0, as the
  // listing starts, when unknown). Asked of the runtime here: the walk's own
  // call stays in its one caller. fpos_t is the runtime's 64-bit offset.
  static_assert(sizeof(fpos_t) == sizeof listing.archiveStart);
  fgetpos(s.archiveFile, reinterpret_cast<fpos_t*>(&listing.archiveStart));
  listing.write = [](const char* utf8, size_t length) { writeConsoleUtf8(STD_OUTPUT_HANDLE, utf8, length); };
  listing.mode = static_cast<ListMode>(static_cast<uint8_t>(action) - 1);
  beginListing(listing, s, true, listing.archiveStart);
  s.takeEntry = [](ExtractionRun& run, const EntryHeader& h) {
    listEntry(theListing(), static_cast<SfxSession&>(run), h);
    return true;
  };
  const RunEnd end = extractionWorker(s);
  if (end == RunEnd::OutOfMemory) return kExitNotStarted;
  return endListing(listing, end == RunEnd::Completed) ? kExitDone : kExitDamaged;
}

}  // namespace
}  // namespace tovi::ui

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace tovi;
  using namespace tovi::ui;
  const StubSwitches sw = parseSwitches(reinterpret_cast<const uint16_t*>(GetCommandLineW()));
  // The usage and the refusal to start end in the one message below.
  const wchar_t* text;
  DWORD which;
  UINT icon;
  int status;
  // On the console first; a box when that was not written, unless the run
  // is silent.
  bool console = true;
  bool box = true;
  if (sw.action >= StubAction::Usage) {
    // On the console it was started from, else in a box.
    const bool bad = sw.action == StubAction::BadUsage;
    text = kUsage;
    which = bad ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    icon = MB_ICONINFORMATION;
    status = bad ? kExitBadUsage : kExitDone;
  } else {
    // One per process, living until the process ends, in zero-initialised
    // storage (no file space; on the stack its frame would pass the 4 KB that
    // the build allows without stack probes). The session is an aggregate, so
    // the storage holds one as it is, every field zero; only the fields that
    // start otherwise are set, where a constructor would store each field.
    alignas(SfxSession) static unsigned char storage[sizeof(SfxSession)];
    void* memory = storage;
    // Reached through a register: as a constant address every use of a field
    // would carry the address and its relocation.
    asm("" : "+r"(memory));
    SfxSession& session = *static_cast<SfxSession*>(memory);
    session.continueExtraction.store(1, std::memory_order_relaxed);
    // Built here, not as a global, so that nothing of it is stored in the file.
    StubHost host;
    session.host = &host;
    // The listings run on the console too, with no window. (One test of
    // both bytes: Extract is zero.)
    const bool quiet = (sw.silent | static_cast<uint8_t>(sw.action)) != 0;
    // The session is not taken down: the process ends with the run, and the
    // system closes its file and takes its memory back.
    const bool constructed = constructSession(session, instance, !quiet);
    if (constructed && sw.action != StubAction::Extract) return listEntries(session, sw.action);
    if (constructed && applySwitches(session, sw)) return sw.silent ? runSilently(session) : runMessageLoop();
    // In a box, or on the console of a silent run.
    text = notStartedText();
    which = STD_ERROR_HANDLE;
    console = quiet;
    box = !quiet;
    icon = MB_ICONERROR;
    status = kExitNotStarted;
  }
  if (!(console && writeConsole(which, text)) && box) MessageBoxW(nullptr, text, kDefaultTitleWide, MB_OK | icon);
  return status;
}

// The linker's symbol for the start of the image, which is the module handle
// of the program (no GetModuleHandleA needed).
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
