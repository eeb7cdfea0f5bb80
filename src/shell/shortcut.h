// Shell integration after a clean run: shortcut files to one extracted file
// and the launch of one extracted file. Main thread only.
#pragma once

#include "sfx/session.h"

namespace tovi::shell {

// Makes the chosen shortcuts (bit 1 of the option bytes), in the order Start
// menu, desktop, Send To. Failures are not reported.
void createShortcuts(SfxSession& session);

// Makes one shortcut in the special folder `csidl`; a folder that cannot be
// located, or names that would pass 259 bytes, make nothing.
void createShortcut(SfxSession& session, int csidl);

// Opens destinationDir\runAfterExtract with its type's default verb; false
// when it could not be started.
bool launchAfterExtract(SfxSession& session);

}  // namespace tovi::shell
