/*
 * Creates shell link files for the session's chosen shortcuts and opens the chosen file after
 * extraction. createShortcuts starts COM once, picks each option's folder by administrator rights,
 * and calls createShortcut, which forms the names through link_paths, then fills a ShellLink
 * object and saves it through its IPersistFile interface. launchAfterExtract joins the launch path
 * and hands it to ShellExecuteW.
 */
#include "shell/shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>

#include <cstdint>

#include "platform/win32/wide_text.h"
#include "shell/link_paths.h"

namespace tovi::shell {
bool createShortcut(SfxSession& s, int csidl, HWND owner) {
  char folder[platform::kMaxPath];
  char base[platform::kMaxPath];
  char linkPath[platform::kMaxPath];
  char target[platform::kMaxPath];
  // The names are joined as archive bytes (link_paths) and widened again for
  // the shell.
  if (!platform::specialFolder(owner, csidl, folder, sizeof folder) ||
      !shortcutBaseName(s.shortcutName, s.shortcutTarget, base, sizeof base) ||
      !linkFilePath(folder, base, linkPath, sizeof linkPath) ||
      !shortcutTargetPath(s.destinationDir, s.shortcutTarget, target, sizeof target)) {
    return false;
  }
  // Read only after a call that succeeded, which set them.
  IShellLinkW* link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  bool made = false;
  IPersistFile* file;
  // Without IPersistFile nothing is saved and made stays false, but link is still released below.
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    const platform::WideText wideTarget(target);
    link->SetPath(wideTarget);
    link->SetIconLocation(wideTarget, 0);
    link->SetWorkingDirectory(platform::WideText(s.destinationDir));
    made = SUCCEEDED(file->Save(platform::WideText(linkPath), TRUE));
    file->Release();
  }
  link->Release();
  return made;
}

bool createShortcuts(SfxSession& s, HWND owner) {
  static constexpr struct {
    uint8_t SfxSession::*option;
    uint8_t folder[2];  // CSIDL folders: the current user's, all users'
  } kShortcuts[] = {
      {&SfxSession::startMenuOption, {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}},
      {&SfxSession::desktopOption, {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}},
      {&SfxSession::sendToOption, {CSIDL_SENDTO, CSIDL_SENDTO}},
  };
  // Used as the folder index: 0 picks the current user's folder, 1 all users'; Send To has the
  // same folder in both places.
  const bool everyone = IsUserAnAdmin() != FALSE;
  // COM once for all of them; without it no chosen shortcut is made.
  const bool com = SUCCEEDED(CoInitialize(nullptr));
  bool all = true;
  for (const auto& shortcut : kShortcuts) {
    // A chosen option fails when COM did not start or its shortcut was not made; options not
    // chosen are skipped and never clear all.
    if ((s.*shortcut.option & kOptionChosen) &&
        !(com && createShortcut(s, shortcut.folder[everyone], owner))) {
      all = false;
    }
  }
  // Only a successful CoInitialize is balanced here.
  if (com) CoUninitialize();
  return all;
}

bool launchAfterExtract(SfxSession& s, HWND owner) {
  char path[platform::kMaxPath];
  if (!launchPath(s.destinationDir, s.runAfterExtract, path, sizeof path)) return false;
  // Above 32: started.
  return reinterpret_cast<INT_PTR>(ShellExecuteW(owner, nullptr, platform::WideText(path),
                                                 nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace tovi::shell
