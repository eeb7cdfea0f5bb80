// Reading one LZH header (levels 0, 1 and 2) from the archive file.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tovi {

struct SfxSession;

struct EntryHeader {
  uint8_t headerSize;    // first header byte; level 1: plus the extended headers, mod 256
  char methodId[6];      // "-lh5-" and a terminator
  uint32_t packedSize;   // bytes of packed data behind the header
  uint32_t originalSize;
  uint32_t timeStamp;    // DOS date/time (levels 0, 1) or Unix seconds (level 2)
  uint8_t attribute;
  uint8_t level;
  char path[platform::kMaxPath];  // directory + name, "/" separated
  uint16_t crc;
  bool hasCrc;
  uint8_t osId;
  int32_t modifiedTime;  // seconds since 1970 UTC; 0 when the stamp is 0
  // The directory and name did not fit `path`: `path` holds a cut copy for
  // display only, and the entry must not be written under it.
  bool pathTooLong;
};

enum class HeaderStatus : uint8_t {
  Entry,    // a header was read
  End,      // a zero byte or the end of the file where a header starts
  Unknown,  // "Unknown header" was shown
  Damaged,  // short read, or a size or chain that does not fit
};

// Longest header the reader takes (the header buffer).
constexpr uint32_t kMaxHeaderLength = 4096;

// Reads the header at the current position of archiveFile. true: `header` is
// filled and the file stands at the first byte of the packed data. false: no
// further entry (see `status`). A level-2 header's length is its full 16-bit
// size word; levels 0 and 1 are byte 0 + 2 bytes plus the extended headers.
bool readEntryHeader(SfxSession& session, EntryHeader& header, HeaderStatus* status = nullptr);

// Seconds since 1970 UTC for an MS-DOS stamp read as local standard time.
int32_t dosTimeToUnixTime(uint32_t stamp);
// The same with an explicit timezone offset (seconds to add to get UTC).
int32_t dosTimeToUnixTime(uint32_t stamp, long timezoneSeconds);

}  // namespace tovi
