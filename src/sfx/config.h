// The configuration block between the stub image and the archive: read into
// the run record, written by the builder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sfx/switches.h"

namespace tovi {

// The first byte of the block says whether the configuration fields follow
// (0: no, any other value: yes). An overwrite policy other than Always is
// stored in that byte as kPolicyMark | policy << 1 | fields-follow (0xA2 to
// 0xA5), so a block without one is laid out as before, and a file from an
// older builder (whatever nonzero byte it wrote) reads as it always did.
constexpr uint8_t kPolicyMark = 0xA0;

struct SfxSession;

// Both fill a session whose texts are not set yet (a new one, or one that
// destroySession has released).

// Reads the configuration block at the current position of archiveFile and
// leaves the file at the first byte behind it.
bool readConfigBlock(SfxSession& session);

// The run without a configuration: the default title, the current directory
// as the destination. false when out of memory.
bool useDefaultConfig(SfxSession& session);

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
  Overwrite overwrite = Overwrite::Always;
};

// Encodes a present configuration block (texts are raw Shift_JIS). Returns the
// length written, or 0 when a text is longer than 255 bytes or `size` is too
// small. A null `config` writes a block without fields: the single byte 0,
// or the policy mark when `overwrite` is not Always.
size_t encodeConfigBlock(const SfxConfig* config, uint8_t* out, size_t size,
                         Overwrite overwrite = Overwrite::Always);

}  // namespace tovi
