// The window driver's eyes inside the stub: a hook on sent messages that
// Windows (and Wine) loads into every process of the session. For the stub's
// progress window it reports each event as it happens, in order, to the
// driver's sink window, and waits for the answer: the window title, every
// text the name label is given, every bar position, the abort command, close
// and destroy. The answer may ask it to press the abort button or close the
// window at once, so a test stops the stub at a point the record confirms
// instead of at a point it happened to sample.
//
// The stub itself carries nothing for this.
#include <windows.h>
#include <commctrl.h>

#include "watch_protocol.h"

namespace {

HMODULE self = nullptr;

bool hasClass(HWND w, const wchar_t* name) {
  wchar_t buf[64];
  return w && GetClassNameW(w, buf, 64) > 0 && lstrcmpiW(buf, name) == 0;
}

// Reports one event; the answer is what the driver wants done.
LRESULT report(HWND progress, const wchar_t* line) {
  HWND sink = FindWindowW(kWatchSinkClass, nullptr);
  if (!sink) return kWatchGoOn;
  COPYDATASTRUCT data;
  data.dwData = kWatchEvent;
  data.cbData = static_cast<DWORD>((lstrlenW(line) + 1) * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(line);
  DWORD_PTR answer = kWatchGoOn;
  // Generous: only a driver that hangs reaches it, and then the stub goes on.
  if (!SendMessageTimeoutW(sink, WM_COPYDATA, reinterpret_cast<WPARAM>(progress), reinterpret_cast<LPARAM>(&data),
                           SMTO_NORMAL, 120000, &answer)) {
    return kWatchGoOn;
  }
  return static_cast<LRESULT>(answer);
}

void act(HWND progress, LRESULT answer) {
  // Sent, not posted: the stub's worker is held in its own SendMessage until
  // this returns, so the press lands exactly at the reported event.
  if (answer == kWatchAbort) SendMessageW(GetDlgItem(progress, kAbortButtonId), BM_CLICK, 0, 0);
  if (answer == kWatchClose) SendMessageW(progress, WM_CLOSE, 0, 0);
}

void watch(const CWPSTRUCT& m) {
  wchar_t line[1100];
  HWND progress = nullptr;
  switch (m.message) {
    case WM_SETTEXT: {
      const wchar_t* text = m.lParam ? reinterpret_cast<const wchar_t*>(m.lParam) : L"";
      const wchar_t* key = nullptr;
      if (hasClass(m.hwnd, kProgressClass)) {
        progress = m.hwnd;
        key = L"title=";
      } else if (hasClass(m.hwnd, L"Static") && hasClass(GetAncestor(m.hwnd, GA_PARENT), kProgressClass)) {
        progress = GetAncestor(m.hwnd, GA_PARENT);
        key = L"label=";
      }
      if (!progress) return;
      lstrcpyW(line, key);
      lstrcpynW(line + lstrlenW(key), text, 1024);
      break;
    }
    case PBM_SETPOS:
      if (!hasClass(m.hwnd, PROGRESS_CLASSW)) return;
      progress = GetAncestor(m.hwnd, GA_PARENT);
      if (!hasClass(progress, kProgressClass)) return;
      wsprintfW(line, L"pos=%u", static_cast<unsigned>(m.wParam));
      break;
    case WM_COMMAND:
    case WM_CLOSE:
    case WM_SHOWWINDOW:
    case WM_DESTROY:
      if (!hasClass(m.hwnd, kProgressClass)) return;
      progress = m.hwnd;
      if (m.message == WM_COMMAND) wsprintfW(line, L"command=%u", static_cast<unsigned>(LOWORD(m.wParam)));
      if (m.message == WM_CLOSE) lstrcpyW(line, L"close");
      if (m.message == WM_SHOWWINDOW) lstrcpyW(line, m.wParam ? L"shown" : L"hidden");
      if (m.message == WM_DESTROY) lstrcpyW(line, L"destroyed");
      break;
    default:
      return;
  }
  act(progress, report(progress, line));
}

LRESULT CALLBACK hookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) watch(*reinterpret_cast<const CWPSTRUCT*>(lParam));
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

extern "C" __declspec(dllexport) HHOOK startWatch() { return SetWindowsHookExW(WH_CALLWNDPROC, hookProc, self, 0); }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}
