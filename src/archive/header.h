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
  long dataOffset;  // where the packed data starts in the archive file
};

enum class HeaderStatus : uint8_t {
  Entry,    // a header was read
  End,      // a zero byte or the end of the file where a header starts
  Unknown,  // "Unknown header" was shown
  Damaged,  // a header or packed data running past the end of the file, or a size or chain that does not fit
};

// Extended-header types of an entry's names. Beside the Shift_JIS name (0x01)
// and directory (0x02), a name that code page 932 cannot hold also goes as
// its exact UTF-16LE form; this function is the one place that picks the
// types for that form (the public format notes' 0x44 file name and 0x45
// directory name), for the writer and the reader alike.
constexpr uint8_t kExtendedName = 0x01;
constexpr uint8_t kExtendedDirectory = 0x02;
constexpr uint8_t exactNameType(bool directory) { return directory ? 0x45 : 0x44; }

// Longest header the reader takes (the header buffer).
constexpr uint32_t kMaxHeaderLength = 4096;

// Reads the header at the current position of archiveFile. true: `header` is
// filled, its packed data lies within the file, and the file stands at the
// first byte of that data. false: no further entry (see `status`). A
// level-2 header's length is its full 16-bit size word (or 2 bytes more,
// where one OS-9 archiver's chain says so); levels 0 and 1 are byte 0 + 2
// bytes plus the extended headers. The archive ends at the end of the file
// or at a zero byte that does not begin a level-2 header. `quiet`: an
// unknown header is reported in `status` only, not shown.
bool readEntryHeader(SfxSession& session, EntryHeader& header, HeaderStatus* status = nullptr, bool quiet = false);

// Moves archiveFile to where the next header starts: behind the packed data
// of `header`, whatever was read of it. false when the seek fails.
bool seekNextHeader(SfxSession& session, const EntryHeader& header);

// Whether the 21 bytes shared by every level begin a level-2 header: the
// level byte, a method id of the form "-xxx-" and a plausible length.
bool looksLikeLevel2Header(const uint8_t* fixed);

// Seconds since 1970 UTC for an MS-DOS stamp read as local standard time.
int32_t dosTimeToUnixTime(uint32_t stamp);
// The same with an explicit timezone offset (seconds to add to get UTC).
int32_t dosTimeToUnixTime(uint32_t stamp, long timezoneSeconds);

}  // namespace tovi
