/*
 * Opens a session's archive stream, then either takes default settings or seeks to the
 * configuration block and reads it; destroySession later closes that file and frees the owned
 * strings.
 */
#include "sfx/session.h"

#include <cstdlib>
#include <initializer_list>

#include "base/text.h"
#include "sfx/config.h"

namespace tovi {

bool openSfxStream(SfxSession& s, FILE* file, int64_t configOffset) {
  // Stored before the checks, so destroySession closes the file even when a later step fails.
  s.archiveFile = file;
  if (!s.archiveFile) return false;
  if (configOffset < 0) {
    return useDefaultConfig(s);
  }
  if (!platform::seekFile(s.archiveFile, static_cast<uint64_t>(configOffset))) return false;
  return readConfigBlock(s);
}

void destroySession(SfxSession& s) {
  if (s.archiveFile) fclose(s.archiveFile);
  s.archiveFile = nullptr;
  // Each pointer is reset after free, so calling destroySession again frees nothing twice.
  for (char** text : {&s.destinationDir, &s.windowTitle, &s.shortcutTarget, &s.runAfterExtract,
                      &s.shortcutName, &s.storedDestination}) {
    free(*text);
    *text = nullptr;
  }
}

}  // namespace tovi
