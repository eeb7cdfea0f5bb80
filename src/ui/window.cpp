// The progress window: created hidden near the mouse cursor, it drives the
// whole run on the main thread. The worker reaches it only through window
// messages (StubHost).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "archive/run.h"
#include "sfx/layout.h"
#include "shell/shortcut.h"
#include "ui/name_fit.h"
#include "ui/resource.h"
#include "ui/stub.h"

namespace tovi::ui {

WindowState windowState;

namespace {

// 中止: abort.
constexpr wchar_t kAbortJapanese[] = L"\u4E2D\u6B62";
constexpr wchar_t kAbortEnglish[] = L"Abort";

// The window's state through a register, for a function that uses it more
// than once: each use of its constant address would carry a relocation.
WindowState& state() {
  WindowState* w = &windowState;
  asm("" : "+r"(w));
  return *w;
}

// Rounded to the nearest pixel as MulDiv would, without importing it.
[[gnu::noinline]] int scaled(int pixels) { return (pixels * windowState.screenDpi + 48) / 96; }

// The classes of the progress window and its controls, one after another
// (the window's own first): one address where a table of them would take
// one each.
constexpr wchar_t kClassNames[] = L"TOVISFXCLASS\0STATIC\0" PROGRESS_CLASSW L"\0BUTTON";
// Whether `name` is the whole name starting at `at` there.
constexpr bool namedAt(int at, const wchar_t* name) {
  int i = 0;
  for (; name[i] != L'\0'; ++i) {
    if (kClassNames[at + i] != name[i]) return false;
  }
  return kClassNames[at + i] == L'\0' && (at == 0 || kClassNames[at - 1] == L'\0');
}

// The progress window and its controls, in creation (and tab) order; sizes
// and the controls' positions in pixels at 96 dots per inch (the window's
// position is from the cursor).
constexpr int kLabelWidth = 200;
struct WindowSpec {
  DWORD style;
  short classAt;  // where its class's name starts in kClassNames
  short place[4];  // x, y, width, height
  short id;
};
constexpr WindowSpec kWindows[] = {
    // The window's place is from the cursor; the controls' from the window.
    {WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {-110, 32, 220, 100}, 0},
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 13, {7, 5, kLabelWidth, 15}, 0},
    {WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 20, {7, 23, 200, 20}, 0},
    {WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 38, {65, 50, 88, 19}, IDC_ABORT},
};
static_assert(namedAt(0, L"TOVISFXCLASS") && namedAt(13, L"STATIC") && namedAt(20, PROGRESS_CLASSW) &&
              namedAt(38, L"BUTTON"));

void setGuiFont(HWND window) { SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0); }

// Measures the characters the label will show, not the bytes.
bool measureText(void* context, const char* text, size_t length, long* width) {
  // Without a device context nothing is measured: the name is shown whole.
  if (!context) return false;
  // Zeroed storage, not the stack (main thread only): on the stack it would
  // put the arguments behind it at longer offsets.
  static uint16_t wide[kShownNameSize];
  const size_t units = platform::archiveToWide(text, length, wide, kShownNameSize);
  SIZE size;
  if (!GetTextExtentPoint32W(static_cast<HDC>(context), reinterpret_cast<const wchar_t*>(wide), static_cast<int>(units),
                             &size)) {
    return false;
  }
  *width = size.cx;
  return true;
}

// The start steps; false when the window is to go (the exit status says why).
bool start(HWND window, SfxSession& s, WindowState& w) {
  if (s.configPresent) {
    // No module handle: the template is looked up in the program's own
    // file, and a constant address would carry a relocation.
    INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_DESTINATION), window, destinationDialogProc,
                                     reinterpret_cast<LPARAM>(&s));
    if (result != kDialogGoOn) {
      w.exitStatus = result == kDialogCancelled ? kExitCancelled : kExitNotStarted;
      return false;
    }
  }
  setWindowText(window, s.windowTitle);
  ShowWindow(window, SW_SHOW);
  if (!startExtraction(s)) {
    w.exitStatus = kExitNotStarted;
    return false;
  }
  w.exitStatus = kWorkerRunning;
  return true;
}

void stopWorker(SfxSession& s) { s.continueExtraction.store(0); }

}  // namespace

int finishRun(SfxSession& s) {
  // Shortcuts and the launch only after a clean run: an entry that was
  // refused (a link in the way, a file that could not be replaced) may
  // leave someone else's program at the launch target. A file that the
  // overwrite policy kept is no refusal.
  // A failed entry, a run that did not reach the end or a refused entry,
  // tested at once: a run that reached the end is 0.
  static_assert(static_cast<uint8_t>(RunEnd::Completed) == 0);
  if ((s.extractionFailed | s.runEnd | s.entriesSkipped) != 0) {
    return kExitDamaged;
  }
  if (s.extractOnly) return kExitDone;
  int status = kExitDone;
  if (s.configPresent && !shell::createShortcuts(s, windowState.progressWindow())) {
    status = kExitShortcutFailed;
    // ショートカットを作成できませんでした。: a shortcut could not be made.
    tell(s.englishTexts ? L"A shortcut could not be created."
                        : L"\u30B7\u30E7\u30FC\u30C8\u30AB\u30C3\u30C8\u3092\u4F5C\u6210\u3067\u304D"
                          L"\u307E\u305B\u3093\u3067\u3057\u305F\u3002",
         nullptr, MB_ICONWARNING);
  }
  if (s.runAfterExtract && s.runAfterExtract[0] != '\0' && !shell::launchAfterExtract(s, windowState.progressWindow())) {
    status = kExitLaunchFailed;
  }
  return status;
}

void tell(const wchar_t* text, const wchar_t* caption, UINT icon) {
  if (HWND window = windowState.progressWindow()) {
    MessageBoxW(window, text, caption, MB_OK | icon);
  } else {
    writeConsole(STD_ERROR_HANDLE, text, true);
  }
}

void setWindowText(HWND window, const char* text) { SetWindowTextW(window, WideText(text)); }

bool japaneseTexts() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

void StubHost::showEntryName(const char* path) {
  SendMessageW(windowState.progressWindow(), WM_SFX_SHOWNAME, 0, reinterpret_cast<LPARAM>(path));
}

void StubHost::setProgress(uint32_t position) { SendMessageW(windowState.progressBar(), PBM_SETPOS, position, 0); }

void StubHost::showMessage(MessageKind kind, const char* text) {
  // "Unknown header" carries the default title and an error icon; the other
  // two have no caption and a warning icon.
  bool unknownHeader = kind == MessageKind::UnknownHeader;
  tell(WideText(text), unknownHeader ? kDefaultTitleWide : nullptr, unknownHeader ? MB_ICONERROR : MB_ICONWARNING);
}

void StubHost::runFinished(bool aborted) {
  // Without a window (a silent run) nothing waits for the end.
  if (HWND window = windowState.progressWindow()) PostMessageW(window, aborted ? WM_SFX_ABORTED : WM_SFX_DONE, 0, 0);
}

bool registerWindowClass(HINSTANCE instance) {
  // The plain WNDCLASSW: the small icon comes from the same icon resource.
  const WNDCLASSW windowClass = {CS_HREDRAW | CS_VREDRAW,
                                 progressWindowProc,
                                 0,
                                 0,
                                 instance,
                                 LoadIconW(instance, MAKEINTRESOURCEW(IDI_SFX)),
                                 LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)),  // IDC_ARROW
                                 reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                                 nullptr,
                                 kClassNames};
  return RegisterClassW(&windowClass) != 0;
}

bool createProgressWindow(SfxSession& s, HINSTANCE instance) {
  WindowState& ws = state();
  // Zero when unknown.
  POINT& cursor = ws.cursor;
  GetCursorPos(&cursor);
  ws.screenDpi = 96;
  if (HDC screen = GetDC(nullptr)) {
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    if (dpi > 0) ws.screenDpi = dpi;
    ReleaseDC(nullptr, screen);
  }
  ws.session = &s;
  // The window near the cursor, then its label, bar and button, the
  // controls placed in the window; the bar ignores the font, and so does the
  // window itself.
  HWND parent = nullptr;
  for (int i = 0; i < 4; ++i) {
    const WindowSpec& c = kWindows[i];
    int place[4];  // x, y, width, height
    for (int k = 0; k < 4; ++k) place[k] = scaled(c.place[k]);
    // Chosen after the sizes, so that it is not kept across their calls.
    const wchar_t* text =
        i == 0 ? kDefaultTitleWide : i == 3 ? (japaneseTexts() ? kAbortJapanese : kAbortEnglish) : nullptr;
    HWND w = CreateWindowExW(0, kClassNames + c.classAt, text, c.style, cursor.x + place[0], cursor.y + place[1],
                             place[2], place[3], parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)),
                             instance, nullptr);
    if (!w) return false;
    setGuiFont(w);
    ws.windows[i] = w;
    parent = ws.progressWindow();
    // The controls' places are in the window (kept in memory, not in
    // registers the calls would make the loop save).
    cursor = {};
  }
  HWND window = parent;
  // (No UpdateWindow: a hidden window has nothing to paint.)
  ShowWindow(window, SW_HIDE);
  PostMessageW(window, WM_SFX_START, 0, 0);
  return true;
}

bool constructSession(SfxSession& s, HINSTANCE instance, bool withWindow) {
  // Reached through a register: as the image's constant address every use
  // (the headers read below among them) would carry a relocation.
  asm("" : "+r"(instance));
  s.englishTexts = !japaneseTexts();
  // Opened by its wide name: the folder it was started from may hold
  // characters that the ANSI code page lacks.
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  // The block starts behind this image in the file, wherever a build of
  // whatever length laid it; the loader maps the headers as a whole page.
  const uint32_t offset = configOffsetAfter(imageFileEnd(reinterpret_cast<const uint8_t*>(instance), 4096));
  if (!openSfxStream(s, _wfopen(path, L"rb"), offset)) return false;
  if (!withWindow) return true;
  InitCommonControls();
  return registerWindowClass(instance) && createProgressWindow(s, instance);
}

int runMessageLoop() {
  // Until the progress window is gone: every way it goes is a message
  // handled here, so no quit message is needed to end the loop.
  MSG message;
  WindowState& w = state();
  while (w.progressWindow() && GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return w.exitStatus;
}

void showEntryName(HWND label, const char* path) {
  // Zeroed storage too, as measureText's copy.
  static char shown[kShownNameSize];
  HDC dc = GetDC(label);
  HGDIOBJ previous = dc ? SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT)) : nullptr;
  // The label's width as created (a plain static: its client area is all
  // of it); the name as it is when there is nothing to measure with (the
  // first measurement fails then).
  fitEntryName(path, shown, measureText, dc, scaled(kLabelWidth));
  if (dc) {
    SelectObject(dc, previous);
    ReleaseDC(label, dc);
  }
  setWindowText(label, shown);
}

LRESULT CALLBACK progressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState& w = state();
  SfxSession& s = *w.session;
  switch (message) {
    case WM_DESTROY:
      w.progressWindow() = nullptr;
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_ABORT) stopWorker(s);
      return 0;
    case WM_CLOSE:
      // While the worker runs, closing is an abort: the window goes when the
      // worker's final message has come and the partial file is removed, so
      // the session is never released under a running worker.
      if (w.exitStatus != kWorkerRunning) break;
      stopWorker(s);
      return 0;
    case WM_SFX_START:
      if (start(window, s, w)) return 0;
      break;
    case WM_SFX_SHOWNAME:
      showEntryName(w.nameLabel(), reinterpret_cast<const char*>(lParam));
      return 0;
    case WM_SFX_DONE:
      // Not running while finishRun's boxes are up: closing the window then
      // takes it down.
      w.exitStatus = kExitDone;
      w.exitStatus = finishRun(s);
      break;
    case WM_SFX_ABORTED:
      w.exitStatus = kExitAborted;
      if (s.currentOutputPath[0] != '\0') platform::removeFile(s.currentOutputPath);
      break;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
  // Every way the window goes.
  DestroyWindow(window);
  return 0;
}

}  // namespace tovi::ui
