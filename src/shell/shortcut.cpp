#include "shell/shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>

#include "shell/link_paths.h"

namespace tovi::shell {
namespace {

// The folder's path into `folder` (kMaxPath bytes); empty when it cannot be
// located. The Start menu falls back to the current user's programs.
void locateFolder(HWND owner, int csidl, char* folder) {
  folder[0] = '\0';
  LPITEMIDLIST list = nullptr;
  HRESULT result = SHGetSpecialFolderLocation(owner, csidl, &list);
  if (FAILED(result) && csidl == CSIDL_COMMON_PROGRAMS) result = SHGetSpecialFolderLocation(owner, CSIDL_PROGRAMS, &list);
  if (FAILED(result) || !list) return;
  if (!SHGetPathFromIDListA(list, folder)) folder[0] = '\0';
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
    allocator->Free(list);
    allocator->Release();
  }
}

}  // namespace

void createShortcut(SfxSession& s, int csidl) {
  if (FAILED(CoInitialize(nullptr))) return;
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    CoUninitialize();
    return;
  }
  IPersistFile* file = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    link->Release();
    CoUninitialize();
    return;
  }
  char folder[platform::kMaxPath];
  char base[platform::kMaxPath];
  char linkPath[platform::kMaxPath];
  char target[platform::kMaxPath];
  locateFolder(static_cast<HWND>(s.progressWindow), csidl, folder);
  if (shortcutBaseName(s.shortcutName, s.shortcutTarget, base, sizeof base) &&
      linkFilePath(folder, base, linkPath, sizeof linkPath) &&
      shortcutTargetPath(s.destinationDir, s.shortcutTarget, target, sizeof target)) {
    link->SetPath(target);
    link->SetIconLocation(target, 0);
    link->SetWorkingDirectory(s.destinationDir);
    WCHAR wide[platform::kMaxPath];
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, static_cast<int>(platform::kMaxPath)) > 0) {
      file->Save(wide, TRUE);
    }
  }
  file->Release();
  link->Release();
  CoUninitialize();
}

void createShortcuts(SfxSession& s) {
  static constexpr struct {
    uint8_t SfxSession::*option;
    int csidl;
  } kShortcuts[] = {
      {&SfxSession::startMenuOption, CSIDL_COMMON_PROGRAMS},
      {&SfxSession::desktopOption, CSIDL_COMMON_DESKTOPDIRECTORY},
      {&SfxSession::sendToOption, CSIDL_SENDTO},
  };
  for (const auto& shortcut : kShortcuts) {
    if (s.*shortcut.option & kOptionChosen) createShortcut(s, shortcut.csidl);
  }
}

bool launchAfterExtract(SfxSession& s) {
  char path[platform::kMaxPath];
  if (!launchPath(s.destinationDir, s.runAfterExtract, path, sizeof path)) return false;
  // Above 32: started.
  return reinterpret_cast<INT_PTR>(
             ShellExecuteA(static_cast<HWND>(s.progressWindow), nullptr, path, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace tovi::shell
