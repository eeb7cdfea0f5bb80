// The record of one self-extraction: the extraction run and the
// configuration block's fields.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/run.h"
#include "base/text.h"
#include "platform/platform.h"

namespace tovi {

// Byte length of the stub image, and so the offset of the configuration block.
constexpr uint32_t kConfigOffset = TOVI_CONFIG_OFFSET;
inline constexpr char kDefaultTitle[] = "Tovi SFX";

// Option byte bits (start menu, desktop, send to).
constexpr uint8_t kOptionOffered = 0x01;
constexpr uint8_t kOptionChosen = 0x02;

// The stub's and the tool's record of one self-extraction: the run (what
// the archive layer sees) and the configuration around it. The stub's
// windows are the user interface's own (ui/stub.h).
struct SfxSession : ExtractionRun {
  char modulePath[platform::kMaxPath] = {};

  // Owned strings (malloc'd, content length + 1); destinationDir is the run's.
  char* windowTitle = nullptr;
  char* shortcutTarget = nullptr;
  char* runAfterExtract = nullptr;
  char* shortcutName = nullptr;

  uint8_t startMenuOption = 0;
  uint8_t desktopOption = 0;
  uint8_t sendToOption = 0;
  bool configPresent = false;
  // Extraction only: no shortcuts, no launch (the stub's /X).
  bool extractOnly = false;

  // Raw configuration fields as stored, kept for listings.
  bool useProgramFiles = false;
  char* storedDestination = nullptr;
};

// Opens `path` read-only as the session's archive file, positions it at
// `configOffset` and reads the configuration block. With `configOffset` < 0
// the file is taken as a plain archive: no block, defaults apply, and the
// archive starts at offset 0. False when the file cannot be opened, the seek
// fails or the block ends early.
// Inline so that only its callers carry it: the stub opens itself by its
// wide name, and an out-of-line copy would leave an fopen import in its image.
inline bool openSfxFile(SfxSession& session, const char* path, int64_t configOffset);
// The same for a file already open for reading (the session takes it over
// and closes it, also on failure).
bool openSfxStream(SfxSession& session, FILE* file, int64_t configOffset);

inline bool openSfxFile(SfxSession& session, const char* path, int64_t configOffset) {
  copyText(session.modulePath, sizeof session.modulePath, path);
  // A file named on the tool's command line: in the local form, not the
  // archive's.
  return openSfxStream(session, fopen(path, "rb"), configOffset);
}

// Releases the owned strings and closes the archive file.
void destroySession(SfxSession& session);

}  // namespace tovi
