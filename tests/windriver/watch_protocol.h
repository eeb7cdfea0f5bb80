// What the watch hook (windhook.dll, inside the stub's process) and the
// window driver say to each other: one WM_COPYDATA per event, sent to the
// driver's sink window; the answer says what the hook does next.
#pragma once

#include <windows.h>

// The stub's interface as a user sees it, written out here on purpose: the
// tests hold the stub to it rather than to its own constants.
constexpr wchar_t kProgressClass[] = L"TOVISFXCLASS";
constexpr int kAbortButtonId = 1017;

constexpr wchar_t kWatchSinkClass[] = L"ToviWatchSink";
constexpr ULONG_PTR kWatchEvent = 0x746f7669;  // a UTF-16 "key=value" line follows

// Answers.
constexpr LRESULT kWatchGoOn = 0;
constexpr LRESULT kWatchAbort = 1;  // press the abort button now
constexpr LRESULT kWatchClose = 2;  // close the window now
