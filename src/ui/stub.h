// The Windows stub: the progress window, its message protocol with the
// worker thread, and the destination dialog. Main thread only, except where
// a comment says otherwise.
#pragma once

#include <windows.h>

#include "sfx/session.h"

namespace tovi::ui {

// Private window messages of the progress window.
constexpr UINT WM_SFX_START = WM_USER;        // posted once the window exists
constexpr UINT WM_SFX_SHOWNAME = WM_USER + 1; // sent by the worker, lParam: entry path
constexpr UINT WM_SFX_DONE = WM_USER + 3;     // posted by the worker: run ended
constexpr UINT WM_SFX_ABORTED = WM_USER + 4;  // posted by the worker: run aborted

constexpr char kWindowClass[] = "TOVISFXCLASS";

// Process-wide state the window and dialog procedures reach.
extern HINSTANCE moduleInstance;
extern bool windowClassRegistered;
extern SfxSession* windowSession;
extern HWND progressBar;
extern SfxSession* dialogSession;
extern char dialogPathBuffer[platform::kMaxPath];

// Builds the session: the one-time start-up (module path, the configuration
// block, the window class) and the hidden progress window. False when any
// step fails; nothing has been shown then.
bool constructSession(SfxSession& session, HINSTANCE instance);
bool registerWindowClass(HINSTANCE instance);
bool createProgressWindow(SfxSession& session, HINSTANCE instance);
int runMessageLoop();
LRESULT CALLBACK progressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK destinationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void showEntryName(SfxSession& session, const char* path);

}  // namespace tovi::ui
