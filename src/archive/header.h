// Reading one LZH header (levels 0 to 3) from the archive file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/lzh_format.h"
#include "platform/platform.h"

namespace tovi {

struct EntryHeader {
  uint8_t headerSize;    // first header byte; level 1: plus the extended headers, mod 256
  char methodId[6];      // "-lh5-" and a terminator
  uint64_t packedSize;   // bytes of packed data behind the header (64 bits: extended header 0x42)
  uint64_t originalSize;
  uint32_t timeStamp;    // DOS date/time (levels 0, 1) or Unix seconds (levels 2, 3, extended header 0x54)
  uint8_t attribute;
  uint8_t level;
  uint16_t crc;
  bool hasCrc;
  uint8_t osId;
  int32_t modifiedTime;  // seconds since 1970 UTC; 0 when the stamp is 0
  // The directory and name did not fit `path`: `path` holds a cut copy for
  // display only, and the entry must not be written under it.
  bool pathTooLong;
  uint64_t dataOffset;  // where the packed data starts in the archive file
  // Last, so that a kept entry need hold only the bytes of its path.
  char path[platform::kMaxPath];  // directory + name, "/" separated
};

// How reading a header ended: an entry, the end of the archive, or the cause
// that stops the walk. The causes from ShortHeaderSize to NameLengthShape
// are header shapes the reader does not know ("Unknown header"); those from
// CutShort to Unreadable are damage: entries may be missing behind it.
enum class HeaderStatus : uint8_t {
  Entry,  // a header was read
  End,    // a zero byte or the end of the file where a header starts
  // Shapes the reader does not know.
  ShortHeaderSize,  // levels 0 and 1: a size byte below 21 leaves out the level byte
  HeaderLength,     // levels 2 and 3: a header length below the shortest or above kMaxHeaderLength
  NameLengthShape,  // levels 0 and 1: S - N is neither 20, 22 nor 24 or more
  // Damage.
  CutShort,             // the file ends inside the header
  ExtendedSizeTooSmall,  // an extended header shorter than its own size field and type
  ChainPastHeader,      // levels 2 and 3: an extended header runs past the header's length
  HeaderTooLong,        // level 1: the extended headers run past kMaxHeaderLength
  PackedBelowExtended,  // level 1: the packed size is smaller than the extended headers
  DataPastEnd,          // the packed data runs past the end of the file
  Unreadable,           // the file could not be positioned or measured
  // Found only by a strict walk (the search for an archive inside a file).
  BadChecksum,   // levels 0 and 1: the header checksum does not match
  BadHeaderCrc,  // level 2: the header-CRC extended header does not match
  UnknownLevel,  // a level byte above 3
};

constexpr bool isUnknownShape(HeaderStatus status) {
  return status >= HeaderStatus::ShortHeaderSize && status <= HeaderStatus::NameLengthShape;
}

// Parses the header at bytes[0], of which `length` bytes are at hand (the
// header may be shorter). Entry: `header` is filled, and `headerLength` is
// the header's length in bytes, extended headers included: the packed data
// follow behind it (`dataOffset` is left 0); any other status leaves
// `headerLength` as it was. A level-2 header's length is
// its full 16-bit size word (or 2 bytes more, where one OS-9 archiver's
// chain says so), a level-3 header's its 32-bit length; levels 0 and 1 are
// byte 0 + 2 bytes plus the extended headers. Extended header 0x42 gives
// 64-bit sizes, 0x54 a Unix time that wins over an MS-DOS time. The archive ends at no byte at all or at a zero byte that does not
// begin a level-2 header. Reads nothing outside bytes[0, length).
HeaderStatus parseEntryHeader(const uint8_t* bytes, size_t length, EntryHeader& header, uint32_t& headerLength);

// Whether the header bytes carry a sound check: the checksum of levels 0 and
// 1 (byte 1, the sum of bytes 2 to S + 1), and at levels 2 and 3 the header-CRC
// extended header (type 0) when there is one. Entry, BadChecksum or
// BadHeaderCrc. `bytes` holds a header that parseEntryHeader took.
HeaderStatus checkHeaderSum(const uint8_t* bytes, const EntryHeader& header);

// What a walk reads: the archive file, through a buffer that holds the
// longest header whole.
struct WalkInput {
  FILE* file;
  uint8_t* buffer;  // kMaxHeaderLength bytes
};

// A 64-bit value in a record that the stub keeps on the stack. There the
// 8-byte alignment of a 64-bit member would make the frame that holds the
// record align itself at run time; the i686 target loads and stores 64-bit
// values in 32-bit halves, so 4 bytes are all it needs.
#if defined(TOVI_COMPACT) && defined(__i386__)
using StackU64 = uint64_t __attribute__((aligned(4)));
#else
using StackU64 = uint64_t;
#endif

// A walk through the entries of an archive file: each step reads the header
// where the previous entry's packed data ended, so the walk always moves
// forward, and leaves the file at the packed data of the entry read. It shows
// nothing: its status says how it ended, and its caller tells the user.
struct EntryWalk {
  StackU64 next = 0;          // where the next header starts: the archive's start before the first step
  StackU64 headerOffset = 0;  // where the header last read (or the end, or the damage) starts
  HeaderStatus status = HeaderStatus::Entry;  // how the last step ended
#if !defined(TOVI_COMPACT)
  bool strict = false;  // the header checksum or CRC and the level are checked too
#endif
};

// A walk from where `file` stands now; when that cannot be told, its first
// step ends as Unreadable.
EntryWalk walkFromHere(FILE* file);

// The next entry of the archive. true: `header` is filled, its packed data
// lie within the file (header.dataOffset, header.packedSize) and the file
// stands at the first byte of them. false: no further entry; walk.status
// says why.
bool nextEntry(const WalkInput& input, EntryWalk& walk, EntryHeader& header);

// Whether the 21 bytes shared by every level begin a level-2 header: the
// level byte, a method id of the form "-xxx-" and a plausible length.
bool looksLikeLevel2Header(const uint8_t* fixed);

// Seconds since 1970 UTC for an MS-DOS stamp read as local standard time.
int32_t dosTimeToUnixTime(uint32_t stamp);
// The same with an explicit timezone offset (seconds to add to get UTC).
int32_t dosTimeToUnixTime(uint32_t stamp, long timezoneSeconds);

}  // namespace tovi
