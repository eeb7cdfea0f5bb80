// The destination dialog: confirms or changes the destination folder and the
// shortcut choices before anything is extracted.
#include <windows.h>
#include <shlobj.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cstdint>

#include "archive/extract.h"
#include "base/text.h"
#include "ui/resource.h"
#include "ui/stub.h"

namespace tovi::ui {

namespace {

// 解凍先フォルダの指定: specify the folder to extract to.
constexpr wchar_t kBrowseTitleJapanese[] = L"\u89E3\u51CD\u5148\u30D5\u30A9\u30EB\u30C0\u306E\u6307\u5B9A";
constexpr wchar_t kBrowseTitleEnglish[] = L"Choose the folder to extract to";

// The dialog resource holds the Japanese texts; a user with another language
// gets these, set when the dialog starts (smaller than a second dialog
// resource). Each is its control's id as one unit, then the text; one after
// another, without a table of pointers, and an id of 0 after the last (no
// control has it).
constexpr wchar_t kEnglishTexts[] =
    L"\x03ED" L"&Extract to:\0"                // IDC_DESTINATION_LABEL
    L"\x03E9" L"&Browse\0"                     // IDC_BROWSE
    L"\x03EA" L"Add to the Start &menu\0"      // IDC_STARTMENU
    L"\x03EB" L"Create a &desktop shortcut\0"  // IDC_DESKTOP
    L"\x03EC" L"Add to &Send To\0"             // IDC_SENDTO
    L"\x0002" L"Cancel\0";                     // IDCANCEL
static_assert(IDC_DESTINATION_LABEL == 0x3ED && IDC_BROWSE == 0x3E9 && IDC_STARTMENU == 0x3EA &&
              IDC_DESKTOP == 0x3EB && IDC_SENDTO == 0x3EC && IDCANCEL == 2);

// The option boxes' bytes, in the order of their ids (IDC_STARTMENU + i):
// one after another in the session, so one index reaches them without a
// table of their places (and its relocations).
static_assert(IDC_DESKTOP == IDC_STARTMENU + 1 && IDC_SENDTO == IDC_STARTMENU + 2);
// An SfxSession extends the run without virtual members: every compiler
// that builds this lays the derived members out as offsetof expects.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kOptionBoxes = offsetof(SfxSession, startMenuOption);
static_assert(offsetof(SfxSession, desktopOption) == kOptionBoxes + 1 &&
              offsetof(SfxSession, sendToOption) == kOptionBoxes + 2);
#pragma GCC diagnostic pop
uint8_t& optionBox(SfxSession& s, int i) { return reinterpret_cast<uint8_t*>(&s)[kOptionBoxes + i]; }

// The dialog's controls are reached through GetDlgItem and SendMessageW /
// SetWindowTextW, which the stub imports anyway, rather than through the
// Get/SetDlgItemText and check-box helpers of user32.
void setPathField(HWND dialog, const char* path) { setWindowText(GetDlgItem(dialog, IDC_DESTINATION), path); }

// A folder path in the archive's form, on the stack of the call that needs
// it (a buffer at a fixed address would cost a relocation at every use).
using PathBuffer = char[platform::kMaxPath];

// A folder the system gave as UTF-16 (`length` units, or terminated with
// SIZE_MAX) into `path` (always terminated, so nothing clears it first);
// false when it does not fit there, and the cut copy left in the buffer is
// never used. Its length in bytes goes to `bytes`, if given.
bool takeFolder(const wchar_t* folder, size_t length, PathBuffer& path, size_t* bytes = nullptr) {
  return platform::wideToArchive(reinterpret_cast<const uint16_t*>(folder), length, path, sizeof path, bytes);
}

void initDialog(HWND dialog, SfxSession& s) {
  if (s.englishTexts) {
    for (const wchar_t* p = kEnglishTexts; *p != L'\0';) {
      SetWindowTextW(GetDlgItem(dialog, *p), p + 1);
      while (*p++ != L'\0') {
      }
    }
  }
  setWindowText(dialog, s.windowTitle);
  // (The destination always fits a path: every way it is set refuses a
  // longer one.)
  setPathField(dialog, s.destinationDir);
  // Each box as its option says; a box starts enabled and unchecked, so
  // both calls may simply say it again.
  for (int i = 0; i < 3; ++i) {
    const uint8_t option = optionBox(s, i);
    HWND control = GetDlgItem(dialog, IDC_STARTMENU + i);
    SendMessageW(control, BM_SETCHECK, (option & kOptionChosen) ? BST_CHECKED : BST_UNCHECKED, 0);
    EnableWindow(control, option & kOptionOffered);
  }
}

// OK: the typed folder made and entered, the choices taken. The dialog's
// result: go on, or failed (a message, where one is due, has been shown).
INT_PTR confirm(HWND dialog, SfxSession& s) {
  // A folder that does not fit is refused, never cut: WM_GETTEXT silently
  // stops at the buffer's end, so the buffer holds one unit more than a
  // path, which only a field too long fills.
  wchar_t field[platform::kMaxPath + 1];  // only the units WM_GETTEXT writes are read
  const auto length = static_cast<size_t>(SendMessageW(GetDlgItem(dialog, IDC_DESTINATION), WM_GETTEXT,
                                                       platform::kMaxPath + 1, reinterpret_cast<LPARAM>(field)));
  size_t bytes;  // set by takeFolder
  PathBuffer path;
  if (length >= platform::kMaxPath || !takeFolder(field, length, path, &bytes)) {
    showFolderTooLong(dialog);
    return kDialogFailed;
  }
  char* typed = duplicateText(path, bytes);
  if (!typed) return kDialogFailed;
  free(s.destinationDir);
  s.destinationDir = typed;
  if (!enterDestination(s, s.destinationDir)) return kDialogFailed;
  for (int i = 0; i < 3; ++i) {
    uint8_t& option = optionBox(s, i);
    const bool checked = SendMessageW(GetDlgItem(dialog, IDC_STARTMENU + i), BM_GETCHECK, 0, 0) == BST_CHECKED;
    option = static_cast<uint8_t>((option & ~kOptionChosen) | (checked ? kOptionChosen : 0));
  }
  return kDialogGoOn;
}

void browse(HWND dialog) {
  // The display name and then the path go to the one buffer.
  wchar_t folder[MAX_PATH];
  BROWSEINFOW info;
  memset(&info, 0, sizeof info);
  info.pszDisplayName = folder;
  info.lpszTitle = japaneseTexts() ? kBrowseTitleJapanese : kBrowseTitleEnglish;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST list = SHBrowseForFolderW(&info);
  if (list) {
    folder[0] = L'\0';
    SHGetPathFromIDListW(list, folder);
    PathBuffer path;
    if (takeFolder(folder, SIZE_MAX, path)) {
      setPathField(dialog, path);
    } else {
      showFolderTooLong(dialog);
    }
    CoTaskMemFree(list);
  }
}

}  // namespace

void showFolderTooLong(HWND owner) {
  // フォルダ名が長すぎます。: the folder name is too long.
  MessageBoxW(owner,
              japaneseTexts() ? L"\u30D5\u30A9\u30EB\u30C0\u540D\u304C\u9577\u3059\u304E\u307E\u3059\u3002"
                              : L"The folder name is too long.",
              nullptr, MB_OK | MB_ICONWARNING);
}

INT_PTR CALLBACK destinationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      initDialog(dialog, *reinterpret_cast<SfxSession*>(lParam));
      return TRUE;
    case WM_COMMAND:
      // The whole wParam: only plain clicks (notification code 0) act.
      switch (wParam) {
        // The progress window's session: the dialog is its.
        case IDOK: EndDialog(dialog, confirm(dialog, *windowState.session)); break;
        case IDCANCEL: EndDialog(dialog, kDialogCancelled); break;
        case IDC_BROWSE: browse(dialog); break;
        default: break;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace tovi::ui
