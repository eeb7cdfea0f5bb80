// The destination dialog: confirms or changes the destination folder and the
// shortcut choices before anything is extracted.
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "archive/extract.h"
#include "sfx/text.h"
#include "ui/resource.h"
#include "ui/stub.h"

namespace tovi::ui {

SfxSession* dialogSession = nullptr;
char dialogPathBuffer[platform::kMaxPath];

namespace {

// 解凍先フォルダの指定: specify the folder to extract to.
constexpr char kBrowseTitle[] = "\211\360\223\200\220\346\203t\203H\203\213\203_\202\314\216w\222\350";

struct OptionBox {
  uint8_t SfxSession::*option;
  int id;
};
constexpr OptionBox kOptionBoxes[] = {
    {&SfxSession::startMenuOption, IDC_STARTMENU},
    {&SfxSession::desktopOption, IDC_DESKTOP},
    {&SfxSession::sendToOption, IDC_SENDTO},
};

// The dialog's controls are reached through GetDlgItem and SendMessageA /
// SetWindowTextA, which the stub imports anyway, rather than through the
// Get/SetDlgItemText and check-box helpers of user32.
void setPathField(HWND dialog) { SetWindowTextA(GetDlgItem(dialog, IDC_DESTINATION), dialogPathBuffer); }

void initDialog(HWND dialog, SfxSession& s) {
  SetWindowTextA(dialog, s.windowTitle);
  memset(dialogPathBuffer, 0, sizeof dialogPathBuffer);
  copyText(dialogPathBuffer, sizeof dialogPathBuffer, s.destinationDir);
  setPathField(dialog);
  for (const OptionBox& box : kOptionBoxes) {
    uint8_t option = s.*box.option;
    if (option & kOptionChosen) SendMessageA(GetDlgItem(dialog, box.id), BM_SETCHECK, BST_CHECKED, 0);
    if (!(option & kOptionOffered)) EnableWindow(GetDlgItem(dialog, box.id), FALSE);
  }
}

void confirm(HWND dialog, SfxSession& s) {
  memset(dialogPathBuffer, 0, sizeof dialogPathBuffer);
  const LRESULT n = SendMessageA(GetDlgItem(dialog, IDC_DESTINATION), WM_GETTEXT, sizeof dialogPathBuffer,
                                 reinterpret_cast<LPARAM>(dialogPathBuffer));
  char* typed = duplicateText(dialogPathBuffer, static_cast<size_t>(n));
  if (!typed) {
    EndDialog(dialog, kDialogFailed);
    return;
  }
  free(s.destinationDir);
  s.destinationDir = typed;
  if (!enterDestination(s, s.destinationDir)) {
    EndDialog(dialog, kDialogFailed);
    return;
  }
  for (const OptionBox& box : kOptionBoxes) {
    uint8_t& option = s.*box.option;
    if (SendMessageA(GetDlgItem(dialog, box.id), BM_GETCHECK, 0, 0) == BST_CHECKED) {
      option = static_cast<uint8_t>(option | kOptionChosen);
    } else {
      option = static_cast<uint8_t>(option & ~kOptionChosen);
    }
  }
  EndDialog(dialog, 0);
}

void browse(HWND dialog) {
  IMalloc* allocator = nullptr;
  SHGetMalloc(&allocator);
  char displayName[platform::kMaxPath];
  BROWSEINFOA info;
  memset(&info, 0, sizeof info);
  info.pszDisplayName = displayName;
  info.lpszTitle = kBrowseTitle;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  if (list) {
    SHGetPathFromIDListA(list, dialogPathBuffer);
    setPathField(dialog);
    if (allocator) allocator->Free(list);
  }
  if (allocator) allocator->Release();
}

}  // namespace

INT_PTR CALLBACK destinationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      dialogSession = reinterpret_cast<SfxSession*>(lParam);
      initDialog(dialog, *dialogSession);
      return TRUE;
    case WM_COMMAND:
      // The whole wParam: only plain clicks (notification code 0) act.
      switch (wParam) {
        case IDOK: confirm(dialog, *dialogSession); break;
        case IDCANCEL: EndDialog(dialog, 1); break;
        case IDC_BROWSE: browse(dialog); break;
        default: break;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace tovi::ui
