// Shell integration after a clean run: shortcut files to one extracted file
// and the launch of one extracted file. Main thread only. `owner`: the
// window that owns what the shell shows (null in a silent run).
#pragma once

#include <windows.h>

#include "sfx/session.h"

namespace tovi::shell {

// Makes the chosen shortcuts (bit 1 of the option bytes), in the order Start
// menu, desktop, Send To: the current user's folders, those of all users
// only when the program runs with administrator rights (no one else can
// write them). False when a chosen one could not be made; the others are
// still tried.
bool createShortcuts(SfxSession& session, HWND owner);

// Makes one shortcut in the special folder `csidl`; false when it was not
// written (a folder that cannot be located, names that would pass 259
// bytes, a file the shell could not save). COM must be initialised.
bool createShortcut(SfxSession& session, int csidl, HWND owner);

// Opens destinationDir\runAfterExtract with its type's default verb; false
// when it could not be started.
bool launchAfterExtract(SfxSession& session, HWND owner);

}  // namespace tovi::shell
