// The record of one self-extraction: configuration, window handles,
// destination, current output path and run flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "base/host.h"
#include "base/lzh_format.h"
#include "base/text.h"
#include "platform/platform.h"
#include "sfx/progress.h"

namespace tovi {

// Byte length of the stub image, and so the offset of the configuration block.
constexpr uint32_t kConfigOffset = TOVI_CONFIG_OFFSET;
inline constexpr char kDefaultTitle[] = "Tovi SFX";
// Holds the longest header whole.
constexpr size_t kHeaderBufferSize = kMaxHeaderLength;

// Option byte bits (start menu, desktop, send to).
constexpr uint8_t kOptionOffered = 0x01;
constexpr uint8_t kOptionChosen = 0x02;

struct SfxSession {
  char modulePath[platform::kMaxPath] = {};
  // Window handles of the stub (HWND); null in the tool.
  void* progressWindow = nullptr;
  void* nameLabel = nullptr;
  void* abortButton = nullptr;

  FILE* archiveFile = nullptr;
  char currentOutputPath[platform::kMaxPath] = {};
  int32_t methodIndex = 0;

  // Owned strings (malloc'd, content length + 1).
  char* destinationDir = nullptr;
  char* windowTitle = nullptr;
  char* shortcutTarget = nullptr;
  char* runAfterExtract = nullptr;
  char* shortcutName = nullptr;

  uint8_t startMenuOption = 0;
  uint8_t desktopOption = 0;
  uint8_t sendToOption = 0;
  bool configPresent = false;
  bool extractionFailed = false;
  // Extraction only: no shortcuts, no launch (the stub's /X).
  bool extractOnly = false;
  // What an entry does to a file already in its place (an Overwrite): from
  // the configuration block, then the command line.
  uint8_t overwrite = 0;
  // Entries passed over (unknown method, a refused path, a link in the way).
  uint32_t entriesSkipped = 0;
  // How the worker's run ended (a RunEnd), read after its final message.
  uint8_t runEnd = 0;
#if !defined(TOVI_COMPACT)
  // Where and why the run's walk through the headers ended (a HeaderStatus
  // and the offset of that header), for the tool's report.
  uint8_t walkEnd = 0;
  uint64_t walkOffset = 0;
#endif
#if !defined(TOVI_COMPACT)
  // A damaged entry's data is kept under a marked name instead of removed
  // when an older file holds its place.
  bool keepDamaged = false;
#endif
  // The messages in English rather than Japanese (the stub's user does not
  // have Japanese as the language of the user interface).
  bool englishTexts = false;

  // Raw configuration fields as stored, kept for listings.
  bool useProgramFiles = false;
  char* storedDestination = nullptr;

  // Run state: 1 while the run may go on; the abort button (or Ctrl-C) sets 0.
  std::atomic<int32_t> continueExtraction{1};
  ProgressCounters progress;
  ExtractionHost* host = nullptr;
  // Decoder state of the run (tables, dictionary); owned by the run.
  struct DecodeContext* decoder = nullptr;

  uint8_t headerBuffer[kHeaderBufferSize] = {};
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
