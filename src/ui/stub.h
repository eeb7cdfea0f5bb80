// The Windows stub: the progress window, its message protocol with the
// worker thread, and the destination dialog. Main thread only, except where
// a comment says otherwise.
#pragma once

#include <windows.h>

#include "platform/win32/wide_text.h"
#include "sfx/session.h"

namespace tovi::ui {

// Private window messages of the progress window.
constexpr UINT WM_SFX_START = WM_USER;        // posted once the window exists
constexpr UINT WM_SFX_SHOWNAME = WM_USER + 1; // sent by the worker, lParam: entry path
constexpr UINT WM_SFX_DONE = WM_USER + 3;     // posted by the worker: run ended
constexpr UINT WM_SFX_ABORTED = WM_USER + 4;  // posted by the worker: run aborted

// Inline: one copy in the image, however many sources use them.
inline constexpr wchar_t kDefaultTitleWide[] = L"Tovi SFX";

using platform::WideText;

// Texts follow the user's language: Japanese when it is Japanese, English
// otherwise.
bool japaneseTexts();

// An archive text (a title, a path, a name) as a window's text.
void setWindowText(HWND window, const char* text);

// Results of the destination dialog: go on, Cancel, or a failure inside it
// (the destination could not be made, no memory).
constexpr INT_PTR kDialogGoOn = 0;
constexpr INT_PTR kDialogCancelled = 1;
constexpr INT_PTR kDialogFailed = 2;

// The program's exit status: how the run ended, for a script or an
// installer that starts it (listed in the README).
enum ExitStatus : int {
  kExitDone = 0,           // every entry extracted (and the launch, if any, started)
  kExitDamaged = 1,        // a damaged archive or entry, or an entry not extracted
  kExitAborted = 2,        // the abort button or the window's close box
  kExitCancelled = 3,      // Cancel in the destination dialog
  kExitNotStarted = 4,     // the program could not read itself or make the destination
  kExitLaunchFailed = 5,   // every entry extracted, but the file to open could not be started
  kExitShortcutFailed = 6, // every entry extracted, but a chosen shortcut could not be made
  kExitBadUsage = 7,       // an unknown switch: the usage was shown, nothing done
};

// How the run reaches its user. With the progress window: every call
// comes from the worker thread, and the sends wait until the main thread
// has handled them. A silent run has no window (its handles are null, so
// the window calls do nothing) and its messages go to the console
// (standard error), if any.
class StubHost final : public ExtractionHost {
 public:
  void showEntryName(const char* path) override;
  void setProgress(uint32_t position) override;
  void showMessage(MessageKind kind, const char* text) override;
  void runFinished(bool aborted) override;
};

// Writes text to the standard handle `which` (STD_OUTPUT_HANDLE,
// STD_ERROR_HANDLE), from the parent's console when none was handed over:
// UTF-16 to a console, UTF-8 to a file or a pipe, and a line's end after it
// when `newline` is set. False when there is none.
bool writeConsole(DWORD which, const wchar_t* text, bool newline = false);
bool writeConsoleUtf8(DWORD which, const char* utf8, size_t length);

// The end of a run that was not aborted: the shortcuts and the launch
// (unless the run failed or /X was given), and the exit status. What the
// shell shows, and a message, belong to the progress window, or without
// one (a silent run) the message goes to the console.
int finishRun(SfxSession& session);

// A message in a box owned by the progress window, with `caption` and
// `icon`; without the window (a silent run) on the console, on a line of
// its own.
void tell(const wchar_t* text, const wchar_t* caption, UINT icon);

// Process-wide state the window and dialog procedures reach, main thread
// only; zero until the window is made (initialised data would cost a file
// page).
struct WindowState {
  // Set before the window exists: it is the only one of its class.
  SfxSession* session;
  // The progress window, its entry-name label, bar and abort button, in
  // their creation order; null in a silent run (the window's again once it
  // has gone, which ends the message loop).
  HWND windows[4];
  HWND& progressWindow() { return windows[0]; }
  HWND& nameLabel() { return windows[1]; }
  HWND& progressBar() { return windows[2]; }
  // What the program's exit status will be (ExitStatus) once the window has
  // gone, or kWorkerRunning from the worker's start until its final message.
  int exitStatus;
  // The screen's pixels per inch. The layout is in pixels at 96; the
  // manifest declares the program DPI aware, so Windows no longer stretches
  // (and blurs) the window, and the program scales it itself.
  int screenDpi;
  // The cursor's place when the window is made, which goes near it; zero
  // once the window is made, as its controls are placed in it.
  POINT cursor;
};
constexpr int kWorkerRunning = -1;
extern WindowState windowState;

// Builds the session (whose host must already be set), once per process:
// the module path, the configuration block, the window class and the hidden
// progress window. False when any step fails; nothing has been shown then.
bool constructSession(SfxSession& session, HINSTANCE instance, bool withWindow);
bool registerWindowClass(HINSTANCE instance);
bool createProgressWindow(SfxSession& session, HINSTANCE instance);
int runMessageLoop();
LRESULT CALLBACK progressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK destinationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The entry's name in the progress window's `label`, cut to fit it.
void showEntryName(HWND label, const char* path);
// The message for a destination longer than the program handles (it is
// refused, never cut to a shorter folder).
void showFolderTooLong(HWND owner);

}  // namespace tovi::ui
