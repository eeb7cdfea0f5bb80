// Drives the stub's windows in the Windows tests: finds them by class and
// control id (never by screen position), reads texts and states, presses
// buttons, answers message boxes, and reads shortcut files back.
//
//   windriver progress [SECONDS]    wait for the visible progress window; print it
//   windriver dialog [SECONDS]      wait for the destination dialog; print it
//   windriver dialog-set ID TEXT    set a control's text in the dialog
//   windriver dialog-click ID       click a button or check box in the dialog (a check box: until it flips)
//   windriver msgbox [SECONDS]      wait for a message box, print it, press OK
//   windriver watch RECORD [--abort-at NAME POS | --close-at NAME POS] [SECONDS]
//                                   record every event of the progress window until it goes
//   windriver gone [SECONDS]        wait until the progress window is gone
//   windriver no-window FILE [SECONDS]  until FILE exists, print every stub
//                                   window (progress window, dialog, message box) seen
//   windriver lnk FILE              print a shortcut's target, working directory and icon
//
// Texts are printed as UTF-8, one "key=value" per line. Exit status 0, or 1
// when the awaited window did not come.
//
// watch sees events, not samples: a hook (windhook.dll, beside the driver)
// runs inside the stub and hands over each event before the window handles
// it, while the stub waits. RECORD gets one line per event in order
// (title=, shown, label=, pos=, command=, close, destroyed); the window's
// layout, as `progress` prints it, goes to standard output at the first
// name. The record's first line, "watching", says the hook is in place. --abort-at and --close-at stop the run at the first bar position of
// at least POS after the label NAME, before the stub goes on; the record
// says "action=abort" or "action=close" there.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "watch_protocol.h"

namespace {

constexpr int kMsgBoxTextId = 0xFFFF;

// Texts go through UTF-16 only, so the driver reads the same on every ANSI
// code page.
std::string toUtf8(const wchar_t* wide) {
  char out[8192];
  int m = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, sizeof out, nullptr, nullptr);
  return m > 0 ? std::string(out) : std::string();
}

std::string windowText(HWND w) {
  wchar_t buf[1024] = {};
  DWORD_PTR result = 0;
  SendMessageTimeoutW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &result);
  return toUtf8(buf);
}

// Argument `index` of the command line as given (UTF-16).
std::wstring wideArg(int index) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring arg = args && index < count ? args[index] : L"";
  LocalFree(args);
  return arg;
}

std::string className(HWND w) {
  char buf[256] = {};
  GetClassNameA(w, buf, sizeof buf);
  return buf;
}

double seconds(int argc, char** argv, int index, double fallback) {
  return argc > index ? atof(argv[index]) : fallback;
}

// Polls every 20 ms until find() gives a window or the time is up.
template <typename Find>
HWND waitFor(Find find, double limit) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND w = find()) return w;
    if (GetTickCount() - start > static_cast<DWORD>(limit * 1000)) return nullptr;
    Sleep(20);
  }
}

HWND findProgress(bool visibleOnly) {
  HWND w = FindWindowA("TOVISFXCLASS", nullptr);
  if (w && visibleOnly && !IsWindowVisible(w)) return nullptr;
  return w;
}

// Top-level dialogs (#32770) that are visible: the destination dialog has a
// control 1000; a message box has none.
struct DialogSearch {
  bool wantDestination;
  HWND found;
};
BOOL CALLBACK findDialogProc(HWND w, LPARAM lp) {
  auto* search = reinterpret_cast<DialogSearch*>(lp);
  if (!IsWindowVisible(w) || className(w) != "#32770") return TRUE;
  bool isDestination = GetDlgItem(w, 1000) != nullptr;
  if (isDestination == search->wantDestination) {
    search->found = w;
    return FALSE;
  }
  return TRUE;
}
HWND findDialog(bool destination) {
  DialogSearch search = {destination, nullptr};
  EnumWindows(findDialogProc, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void printRect(const char* name, HWND w, HWND parent) {
  RECT r;
  GetWindowRect(w, &r);
  POINT p = {r.left, r.top};
  if (parent) ScreenToClient(parent, &p);
  printf("%s.rect=%ld,%ld,%ld,%ld\n", name, p.x, p.y, r.right - r.left, r.bottom - r.top);
}

void describeProgress(HWND w) {
  printf("title=%s\n", windowText(w).c_str());
  printRect("window", w, nullptr);
  int index = 0;
  for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT), ++index) {
    std::string cls = className(c);
    char name[32];
    snprintf(name, sizeof name, "child%d", index);
    printf("%s.class=%s\n%s.id=%d\n%s.text=%s\n", name, cls.c_str(), name, GetDlgCtrlID(c), name,
           windowText(c).c_str());
    printRect(name, c, w);
    if (cls == "msctls_progress32") printf("%s.pos=%ld\n", name, static_cast<long>(SendMessageA(c, PBM_GETPOS, 0, 0)));
  }
  fflush(stdout);
}

int cmdProgress(double limit) {
  HWND w = waitFor([] { return findProgress(true); }, limit);
  if (!w) {
    printf("error=no progress window\n");
    return 1;
  }
  describeProgress(w);
  return 0;
}

int cmdDialog(double limit) {
  HWND d = waitFor([] { return findDialog(true); }, limit);
  if (!d) {
    printf("error=no dialog\n");
    return 1;
  }
  printf("title=%s\n", windowText(d).c_str());
  printf("dest=%s\n", windowText(GetDlgItem(d, 1000)).c_str());
  for (int id : {1002, 1003, 1004}) {
    HWND box = GetDlgItem(d, id);
    bool checked = SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    printf("%d=%s,%s\n", id, checked ? "checked" : "unchecked", IsWindowEnabled(box) ? "enabled" : "disabled");
  }
  for (int id : {-1, 1000, 1001, 1002, 1003, 1004, 1, 2}) {
    HWND c = id == -1 ? GetWindow(d, GW_CHILD) : GetDlgItem(d, id);
    char name[32];
    snprintf(name, sizeof name, "ctl%d", id);
    printf("%s.text=%s\n", name, windowText(c).c_str());
    printRect(name, c, d);
  }
  return 0;
}

int cmdDialogSet(int id, const std::wstring& text) {
  HWND d = waitFor([] { return findDialog(true); }, 10);
  if (!d) return 1;
  SendMessageW(GetDlgItem(d, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  return 0;
}

// Posted, since a button may open a message box that the caller answers
// next. A check box's click is over once its state has changed, so the next
// command meets the box as this one left it.
int cmdDialogClick(int id) {
  HWND d = waitFor([] { return findDialog(true); }, 60);
  if (!d) return 1;
  HWND control = GetDlgItem(d, id);
  LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  bool checkBox = type == BS_AUTOCHECKBOX || type == BS_CHECKBOX;
  LRESULT before = SendMessageA(control, BM_GETCHECK, 0, 0);
  PostMessageA(control, BM_CLICK, 0, 0);
  if (!checkBox) return 0;
  return waitFor([&] { return SendMessageA(control, BM_GETCHECK, 0, 0) != before ? control : nullptr; }, 60) ? 0 : 1;
}

int cmdMsgBox(double limit) {
  HWND box = waitFor([] { return findDialog(false); }, limit);
  if (!box) {
    printf("error=no message box\n");
    return 1;
  }
  printf("caption=%s\n", windowText(box).c_str());
  printf("text=%s\n", windowText(GetDlgItem(box, kMsgBoxTextId)).c_str());
  HWND owner = GetWindow(box, GW_OWNER);
  printf("owner=%s\n", owner ? className(owner).c_str() : "");
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  return 0;
}

struct Watch {
  FILE* record = nullptr;
  LRESULT action = kWatchGoOn;  // what to do at the stop point
  std::string stopLabel;
  long stopPosition = 0;
  bool stopLabelSeen = false;
  bool described = false;
  bool stopped = false;
};
Watch watchState;

// One event from the hook: recorded, and answered.
LRESULT onWatchEvent(HWND progress, const wchar_t* text) {
  Watch& w = watchState;
  std::string line = toUtf8(text);
  fprintf(w.record, "%s\n", line.c_str());
  LRESULT answer = kWatchGoOn;
  if (line.rfind("label=", 0) == 0) {
    // The stub waits while the driver reads its windows, so the layout is
    // read from a window that is surely there.
    if (!w.described) describeProgress(progress);
    w.described = true;
    if (line.substr(6) == w.stopLabel) w.stopLabelSeen = true;
  } else if (line.rfind("pos=", 0) == 0 && w.action != kWatchGoOn && w.stopLabelSeen && !w.stopped &&
             atol(line.c_str() + 4) >= w.stopPosition) {
    w.stopped = true;
    answer = w.action;
    fprintf(w.record, "action=%s\n", answer == kWatchAbort ? "abort" : "close");
  } else if (line == "destroyed") {
    PostQuitMessage(0);
  }
  fflush(w.record);
  return answer;
}

LRESULT CALLBACK sinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data->dwData != kWatchEvent || data->cbData < sizeof(wchar_t)) return kWatchGoOn;
    std::wstring text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t) - 1);
    return onWatchEvent(reinterpret_cast<HWND>(wParam), text.c_str());
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The hook library lies beside the driver.
HMODULE loadHook() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  wchar_t* slash = wcsrchr(path, L'\\');
  if (!slash || (slash - path) + 13 >= MAX_PATH) return nullptr;
  wcscpy(slash + 1, L"windhook.dll");
  return LoadLibraryW(path);
}

int cmdWatch(int argc, char** argv) {
  Watch& w = watchState;
  int next = 3;
  if (argc > 5 && (strcmp(argv[3], "--abort-at") == 0 || strcmp(argv[3], "--close-at") == 0)) {
    w.action = strcmp(argv[3], "--abort-at") == 0 ? kWatchAbort : kWatchClose;
    w.stopLabel = toUtf8(wideArg(4).c_str());
    w.stopPosition = atol(argv[5]);
    next = 6;
  }
  double limit = seconds(argc, argv, next, 120);
  w.record = _wfopen(wideArg(2).c_str(), L"wb");
  if (!w.record) {
    printf("error=cannot write the record\n");
    return 1;
  }
  WNDCLASSW sinkClass = {};
  sinkClass.lpfnWndProc = sinkProc;
  sinkClass.hInstance = GetModuleHandleW(nullptr);
  sinkClass.lpszClassName = kWatchSinkClass;
  HMODULE hook = loadHook();
  // Through void (*)(): the one function type that any other converts to.
  auto start = hook ? reinterpret_cast<HHOOK (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(hook, "startWatch")))
                    : nullptr;
  HHOOK installed = nullptr;
  if (!RegisterClassW(&sinkClass) ||
      !CreateWindowExW(0, kWatchSinkClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, sinkClass.hInstance, nullptr) ||
      !start || !(installed = start())) {
    printf("error=cannot watch\n");
    return 1;
  }
  fprintf(w.record, "watching\n");
  fflush(w.record);
  // Only a real hang reaches the limit.
  SetTimer(nullptr, 0, static_cast<UINT>(limit * 1000), nullptr);
  int status = 0;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    if (message.message == WM_TIMER && !message.hwnd) {
      fprintf(w.record, "error=timed out\n");
      status = 1;
      break;
    }
    DispatchMessageW(&message);
  }
  UnhookWindowsHookEx(installed);
  fclose(w.record);
  return status;
}

int cmdGone(double limit) {
  DWORD start = GetTickCount();
  while (FindWindowA("TOVISFXCLASS", nullptr)) {
    if (GetTickCount() - start > static_cast<DWORD>(limit * 1000)) return 1;
    Sleep(20);
  }
  return 0;
}

int cmdNoWindow(const std::wstring& file, double limit) {
  bool progress = false, dialog = false;
  printf("polling\n");
  fflush(stdout);
  const DWORD start = GetTickCount();
  while (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - start > static_cast<DWORD>(limit * 1000)) return 1;
    if (!progress && FindWindowA("TOVISFXCLASS", nullptr)) {
      progress = true;
      printf("seen=TOVISFXCLASS\n");
    }
    if (!dialog && (findDialog(true) || findDialog(false))) {
      dialog = true;
      printf("seen=#32770\n");
    }
    fflush(stdout);
    Sleep(2);
  }
  printf("watched=%lums\n", static_cast<unsigned long>(GetTickCount() - start));
  return 0;
}

int cmdLnk(const std::wstring& file) {
  if (FAILED(CoInitialize(nullptr))) return 1;
  IShellLinkW* link = nullptr;
  IPersistFile* persist = nullptr;
  int status = 1;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
      wchar_t buf[MAX_PATH] = {};
      // The target from the link's item list, which holds every name
      // exactly; Wine keeps the plain path only in the ANSI code page.
      LPITEMIDLIST list = nullptr;
      if (FAILED(link->GetIDList(&list)) || !list || !SHGetPathFromIDListW(list, buf)) {
        link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH);
      }
      if (list) CoTaskMemFree(list);
      printf("target=%s\n", toUtf8(buf).c_str());
      buf[0] = L'\0';
      link->GetWorkingDirectory(buf, MAX_PATH);
      printf("workdir=%s\n", toUtf8(buf).c_str());
      int icon = -1;
      buf[0] = L'\0';
      link->GetIconLocation(buf, MAX_PATH, &icon);
      printf("icon=%s,%d\n", toUtf8(buf).c_str(), icon);
      status = 0;
    }
  }
  if (persist) persist->Release();
  if (link) link->Release();
  CoUninitialize();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: windriver COMMAND ...\n");
    return 2;
  }
  std::string c = argv[1];
  int status = 2;
  if (c == "progress") status = cmdProgress(seconds(argc, argv, 2, 30));
  else if (c == "dialog") status = cmdDialog(seconds(argc, argv, 2, 30));
  else if (c == "dialog-set" && argc > 3) status = cmdDialogSet(atoi(argv[2]), wideArg(3));
  else if (c == "dialog-click" && argc > 2) status = cmdDialogClick(atoi(argv[2]));
  else if (c == "msgbox") status = cmdMsgBox(seconds(argc, argv, 2, 30));
  else if (c == "watch" && argc > 2) status = cmdWatch(argc, argv);
  else if (c == "gone") status = cmdGone(seconds(argc, argv, 2, 60));
  else if (c == "lnk" && argc > 2) status = cmdLnk(wideArg(2));
  else if (c == "no-window" && argc > 2) status = cmdNoWindow(wideArg(2), seconds(argc, argv, 3, 120));
  fflush(stdout);
  return status;
}
