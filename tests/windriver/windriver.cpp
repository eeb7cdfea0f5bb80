// Drives the stub's windows in the Windows tests: finds them by class and
// control id (never by screen position), reads texts and states, presses
// buttons, answers message boxes, and reads shortcut files back.
//
//   windriver progress [SECONDS]    wait for the visible progress window; print it
//   windriver dialog [SECONDS]      wait for the destination dialog; print it
//   windriver dialog-set ID TEXT    set a control's text in the dialog
//   windriver dialog-click ID       click a button or check box in the dialog
//   windriver msgbox [SECONDS]      wait for a message box, print it, press OK
//   windriver labels [SECONDS]      print every distinct name label text until the window goes
//   windriver abort-when-pos N [SECONDS]  press the abort button once the bar reaches N
//   windriver close-when-pos N [SECONDS]  close the window once the bar reaches N
//   windriver gone [SECONDS]        wait until the progress window is gone
//   windriver lnk FILE              print a shortcut's target, working directory and icon
//
// Texts are printed as UTF-8, one "key=value" per line. Exit status 0, or 1
// when the awaited window did not come.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

int cmdProgress(double limit) {
  HWND w = waitFor([] { return findProgress(true); }, limit);
  if (!w) {
    printf("error=no progress window\n");
    return 1;
  }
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

int cmdDialogClick(int id) {
  HWND d = waitFor([] { return findDialog(true); }, 10);
  if (!d) return 1;
  PostMessageA(GetDlgItem(d, id), BM_CLICK, 0, 0);
  return 0;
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

int cmdLabels(double limit) {
  HWND w = waitFor([] { return findProgress(false); }, limit);
  if (!w) return 1;
  HWND label = GetWindow(w, GW_CHILD);
  std::string last;
  bool first = true;
  while (IsWindow(w)) {
    std::string text = windowText(label);
    if (IsWindow(w) && (first || text != last)) {
      printf("label=%s\n", text.c_str());
      fflush(stdout);
      last = text;
      first = false;
    }
    Sleep(1);
  }
  return 0;
}

int cmdStopWhen(bool close, long position, double limit) {
  HWND w = waitFor([] { return findProgress(true); }, limit);
  if (!w) return 1;
  HWND bar = FindWindowExA(w, nullptr, "msctls_progress32", nullptr);
  DWORD start = GetTickCount();
  while (IsWindow(w) && SendMessageA(bar, PBM_GETPOS, 0, 0) < position) {
    if (GetTickCount() - start > static_cast<DWORD>(limit * 1000)) return 1;
    Sleep(5);
  }
  if (!IsWindow(w)) return 1;
  printf("pos=%ld\n", static_cast<long>(SendMessageA(bar, PBM_GETPOS, 0, 0)));
  if (close) {
    PostMessageA(w, WM_CLOSE, 0, 0);
  } else {
    PostMessageA(GetDlgItem(w, 1017), BM_CLICK, 0, 0);
  }
  return 0;
}

int cmdGone(double limit) {
  DWORD start = GetTickCount();
  while (FindWindowA("TOVISFXCLASS", nullptr)) {
    if (GetTickCount() - start > static_cast<DWORD>(limit * 1000)) return 1;
    Sleep(20);
  }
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
  else if (c == "labels") status = cmdLabels(seconds(argc, argv, 2, 30));
  else if (c == "abort-when-pos" && argc > 2) status = cmdStopWhen(false, atol(argv[2]), seconds(argc, argv, 3, 60));
  else if (c == "close-when-pos" && argc > 2) status = cmdStopWhen(true, atol(argv[2]), seconds(argc, argv, 3, 60));
  else if (c == "gone") status = cmdGone(seconds(argc, argv, 2, 60));
  else if (c == "lnk" && argc > 2) status = cmdLnk(wideArg(2));
  fflush(stdout);
  return status;
}
