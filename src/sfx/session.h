// The record of one self-extraction: configuration, window handles,
// destination, current output path and run flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "archive/host.h"
#include "platform/platform.h"

namespace tovi {

// Byte length of the stub image, and so the offset of the configuration block.
constexpr uint32_t kConfigOffset = TOVI_CONFIG_OFFSET;
inline constexpr char kDefaultTitle[] = "Tovi SFX";
constexpr size_t kHeaderBufferSize = 4096;

// Option byte bits (start menu, desktop, send to).
constexpr uint8_t kOptionOffered = 0x01;
constexpr uint8_t kOptionChosen = 0x02;

// Progress counters: sums of original sizes in 64 bits (no wrap, however
// many entries claim how much), and the last percentage shown.
struct ProgressCounters {
  uint64_t progressTotal = 0;
  uint64_t progressDone = 0;
  uint32_t lastProgressValue = 0;
};

struct SfxSession {
  char modulePath[platform::kMaxPath] = {};
  // Window handles of the stub (HWND); null in the tool.
  void* progressWindow = nullptr;
  void* nameLabel = nullptr;
  void* abortButton = nullptr;

  FILE* archiveFile = nullptr;
  const uint8_t* headerCursor = nullptr;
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
  // Entries passed over (unknown method, a refused path, a link in the way).
  uint32_t entriesSkipped = 0;
  // How the worker's run ended (a RunEnd), read after its final message.
  uint8_t runEnd = 0;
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
bool openSfxFile(SfxSession& session, const char* path, long configOffset);
// The same for a file already open for reading (the session takes it over
// and closes it, also on failure).
bool openSfxStream(SfxSession& session, FILE* file, long configOffset);

// Reads the configuration block at the current position of archiveFile and
// leaves the file at the first byte behind it.
bool readConfigBlock(SfxSession& session);

// Releases the owned strings and closes the archive file.
void destroySession(SfxSession& session);

// Duplicates `count` bytes into a new zero-terminated string.
char* duplicateText(const char* text, size_t count);

// Resolves a configured destination: a drive letter is kept unchanged; else
// under "\Program Files\" of the Windows drive, or under the current
// directory. False when the result would not fit in `size` bytes.
bool resolveDestination(const char* destination, bool useProgramFiles, char* out, size_t size);

// The configuration as the builder writes it.
struct SfxConfig {
  const char* title = "";
  bool useProgramFiles = false;
  const char* destination = "";
  const char* shortcutTarget = "";
  uint8_t startMenuOption = 0;
  uint8_t desktopOption = 0;
  uint8_t sendToOption = 0;
  const char* runAfterExtract = "";
  const char* shortcutName = "";
};

// Encodes a present configuration block (texts are raw Shift_JIS). Returns the
// length written, or 0 when a text is longer than 255 bytes or `size` is too
// small. `absent` writes the single byte 0.
size_t encodeConfigBlock(const SfxConfig* config, uint8_t* out, size_t size);

}  // namespace tovi
