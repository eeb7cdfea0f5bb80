#include "archive/header.h"

#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "sfx/session.h"

namespace tovi {
namespace {

constexpr uint16_t kDaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

uint16_t readU16(SfxSession& s) {
  const uint8_t* p = s.headerCursor;
  s.headerCursor += 2;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t readU32(SfxSession& s) {
  const uint8_t* p = s.headerCursor;
  s.headerCursor += 4;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint8_t readU8(SfxSession& s) { return *s.headerCursor++; }

bool fail(HeaderStatus* status, HeaderStatus why) {
  if (status) *status = why;
  return false;
}

// The shortest level-2 header: the 21 shared bytes, CRC, OS id and the
// first extended-header size.
constexpr uint32_t kMinLevel2Length = 26;

// An exact (UTF-16LE) name or directory as archive bytes into out
// (kMaxPath bytes); false when it does not fit there. In a directory U+FFFF
// separates levels, like 0xFF in the Shift_JIS form.
bool exactName(const uint8_t* data, uint32_t length, bool directory, char* out, size_t* written) {
  uint16_t units[platform::kMaxPath];
  const uint32_t count = length / 2;
  // Every unit gives at least one byte.
  if (count >= platform::kMaxPath) return false;
  for (uint32_t i = 0; i < count; ++i) {
    units[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (directory && units[i] == 0xFFFF) units[i] = '/';
  }
  return platform::wideToArchive(units, count, out, platform::kMaxPath, written);
}

bool unknownHeader(SfxSession& s, HeaderStatus* status) {
  if (s.host) s.host->showMessage(MessageKind::UnknownHeader, "Unknown header");
  return fail(status, HeaderStatus::Unknown);
}

}  // namespace

int32_t dosTimeToUnixTime(uint32_t stamp, long timezoneSeconds) {
  if (stamp == 0) return 0;
  // Unsigned 32-bit arithmetic: the result is taken modulo 2^32 anyway, and
  // only the year is divided (it is positive).
  const uint32_t seconds = (stamp & 0x1F) * 2;
  const uint32_t minute = (stamp >> 5) & 0x3F;
  const uint32_t hour = (stamp >> 11) & 0x1F;
  const uint32_t day = (stamp >> 16) & 0x1F;
  uint32_t month = (stamp >> 21) & 0x0F;
  const uint32_t year = 1980 + ((stamp >> 25) & 0x7F);
  // Months 13-15 do not exist; they count like month 0 (no days before).
  if (month > 12) month = 0;
  uint32_t days = 365 * (year - 1970) + (year - 1969) / 4 + static_cast<uint32_t>(kDaysBeforeMonth[month]) + day - 1;
  if (year % 4 == 0 && month >= 3) days += 1;
  const uint32_t result =
      ((days * 24 + hour) * 60 + minute) * 60 + seconds + static_cast<uint32_t>(timezoneSeconds);
  return static_cast<int32_t>(result);
}

int32_t dosTimeToUnixTime(uint32_t stamp) {
  if (stamp == 0) return 0;
  return dosTimeToUnixTime(stamp, platform::timezoneSeconds());
}

bool looksLikeLevel2Header(const uint8_t* fixed) {
  const uint32_t length = fixed[0] | (static_cast<uint32_t>(fixed[1]) << 8);
  return fixed[20] == 2 && fixed[2] == '-' && fixed[6] == '-' && length >= kMinLevel2Length;
}

bool readEntryHeader(SfxSession& s, EntryHeader& h, HeaderStatus* status, bool quiet) {
  memset(&h, 0, sizeof h);
  FILE* f = s.archiveFile;
  uint8_t* buf = s.headerBuffer;
  auto unknown = [&] { return quiet ? fail(status, HeaderStatus::Unknown) : unknownHeader(s, status); };

  // The 21 bytes every level shares, up to the level byte.
  int first = fgetc(f);
  if (first == EOF) return fail(status, HeaderStatus::End);
  buf[0] = static_cast<uint8_t>(first);
  const bool whole = fread(buf + 1, 1, 20, f) == 20;
  // A zero byte ends the archive, unless it is the low byte of a level-2
  // header whose length is a multiple of 256.
  if (first == 0 && (!whole || !looksLikeLevel2Header(buf))) return fail(status, HeaderStatus::End);
  if (!whole) return fail(status, HeaderStatus::Damaged);
  const uint32_t S = static_cast<uint32_t>(first);
  h.headerSize = static_cast<uint8_t>(S);

  uint32_t headerLength;  // bytes of the base header
  if (buf[20] == 2) {
    // Level 2: the whole 16-bit word is the header's length.
    headerLength = S | (static_cast<uint32_t>(buf[1]) << 8);
    // CRC, OS id and the first extended-header size must lie inside.
    if (headerLength < kMinLevel2Length || headerLength > kMaxHeaderLength) return unknown();
  } else {
    // Below 21 bytes the level byte would lie outside the header.
    if (S < 21) return unknown();
    headerLength = S + 2;
  }
  const uint32_t rest = headerLength - 21;
  if (rest > 0 && fread(buf + 21, 1, rest, f) != rest) return fail(status, HeaderStatus::Damaged);

  memcpy(h.methodId, buf + 2, 5);
  h.methodId[5] = '\0';
  s.headerCursor = buf + 7;
  h.packedSize = readU32(s);
  h.originalSize = readU32(s);
  h.timeStamp = readU32(s);
  h.attribute = readU8(s);
  h.level = readU8(s);

  // Name from the base header (levels 0 and 1).
  const uint8_t* name = nullptr;
  uint32_t nameLength = 0;
  if (h.level != 2) {
    nameLength = buf[21];
    name = buf + 22;
  }
  const int32_t D = static_cast<int32_t>(S) - static_cast<int32_t>(nameLength);
  // Level 2 and D >= 24: CRC and OS id; D = 22: the CRC only; D = 20: neither.
  const bool withOsId = h.level == 2 || D >= 24;
  if (withOsId || D == 22) {
    s.headerCursor = h.level == 2 ? buf + 21 : buf + 22 + nameLength;
    h.crc = readU16(s);
    if (withOsId) h.osId = readU8(s);
    h.hasCrc = true;
  } else if (D != 20) {
    return unknown();
  }

  const uint8_t* dir = nullptr;
  uint32_t dirLength = 0;
  // Exact names (UTF-16LE extended headers) win over the Shift_JIS ones,
  // whatever their order in the chain.
  char exact[2][platform::kMaxPath];
  size_t exactLength[2] = {0, 0};
  bool hasExact[2] = {false, false};
  bool exactTooLong = false;
  if (h.level != 0) {
    // Extended headers: level 2 inside the header bytes already read, level 1
    // read from the file behind the base header.
    uint8_t* chainStart = buf + (h.level == 2 ? 24 : S);
    s.headerCursor = chainStart;
    uint32_t end = headerLength;  // buffer offset up to which bytes are valid
    for (;;) {
      uint32_t size = readU16(s);
      if (size == 0) break;
      if (size < 3) return fail(status, HeaderStatus::Damaged);
      const uint32_t at = static_cast<uint32_t>(s.headerCursor - buf);
      if (h.level != 2) {
        if (size > kHeaderBufferSize - at) return fail(status, HeaderStatus::Damaged);
        if (fread(buf + at, 1, size, f) != size) return fail(status, HeaderStatus::Damaged);
        end = at + size;
      } else if (size > end - at) {
        // One OS-9 archiver states its level-2 headers 2 bytes short: the
        // chain then ends 2 bytes past the stated length, where the packed
        // data really begins. Taken when exactly that is so.
        if (size != end - at + 2 || end + 2 > kHeaderBufferSize || fread(buf + end, 1, 2, f) != 2 ||
            buf[end] != 0 || buf[end + 1] != 0) {
          return fail(status, HeaderStatus::Damaged);
        }
        end += 2;
      }
      const uint8_t type = buf[at];
      const uint8_t* data = buf + at + 1;
      const uint32_t dataLength = size - 3;
      if (type == kExtendedName) {
        name = data;
        nameLength = dataLength;
      } else if (type == kExtendedDirectory) {
        dir = data;
        dirLength = dataLength;
      } else if (type == exactNameType(false) || type == exactNameType(true)) {
        const int which = type == exactNameType(true);
        hasExact[which] = true;
        if (!exactName(data, dataLength, which == 1, exact[which], &exactLength[which])) exactTooLong = true;
      } else if (type == 0x40 && (h.osId == 0 || h.osId == 'H' || h.osId == 'M') && dataLength >= 1) {
        h.attribute = data[0];
      }
      s.headerCursor = buf + at + size - 2;
    }
    if (h.level != 2) {
      const uint32_t E = static_cast<uint32_t>(s.headerCursor - chainStart) - 2;
      // The stored size counts the extended headers: it cannot be smaller.
      if (E > h.packedSize) return fail(status, HeaderStatus::Damaged);
      h.packedSize -= E;
      h.headerSize = static_cast<uint8_t>(h.headerSize + E);
    }
  }

  if (exactTooLong) {
    h.pathTooLong = true;
  } else {
    if (hasExact[0]) {
      name = reinterpret_cast<const uint8_t*>(exact[0]);
      nameLength = static_cast<uint32_t>(exactLength[0]);
    }
    if (hasExact[1]) {
      dir = reinterpret_cast<const uint8_t*>(exact[1]);
      dirLength = static_cast<uint32_t>(exactLength[1]);
    }
  }

  // Directory (separators unified to "/") followed directly by the name.
  // The separators are unified in place: each byte's treatment depends only
  // on the bytes before it, so cutting the directory first changes nothing.
  uint32_t length = 0;
  uint32_t total = dirLength + nameLength;
  h.pathTooLong = h.pathTooLong || total > platform::kMaxPath - 1;
  if (dirLength > 0) {
    length = dirLength < platform::kMaxPath - 1 ? dirLength : platform::kMaxPath - 1;
    memcpy(h.path, dir, length);
    h.path[length] = '\0';
    unifyDirectorySeparators(h.path, '/');
  }
  if (nameLength > 0 && length < platform::kMaxPath - 1) {
    uint32_t room = platform::kMaxPath - 1 - length;
    uint32_t copy = nameLength < room ? nameLength : room;
    memcpy(h.path + length, name, copy);
    length += copy;
  }
  h.path[length] = '\0';
  backslashesToSlashes(h.path, length);

  h.modifiedTime = h.level == 2 ? static_cast<int32_t>(h.timeStamp) : dosTimeToUnixTime(h.timeStamp);

  // The packed data must lie within the file: an entry whose data runs past
  // its end is a damaged archive, not the end of one.
  h.dataOffset = ftell(f);
  if (h.dataOffset < 0 || fseek(f, 0, SEEK_END) != 0) return fail(status, HeaderStatus::Damaged);
  const long fileLength = ftell(f);
  if (fseek(f, h.dataOffset, SEEK_SET) != 0 || fileLength < h.dataOffset ||
      h.packedSize > static_cast<unsigned long>(fileLength - h.dataOffset)) {
    return fail(status, HeaderStatus::Damaged);
  }
  if (status) *status = HeaderStatus::Entry;
  return true;
}

bool seekNextHeader(SfxSession& s, const EntryHeader& h) {
  // Within the file, as the reader made sure.
  return fseek(s.archiveFile, h.dataOffset + static_cast<long>(h.packedSize), SEEK_SET) == 0;
}

}  // namespace tovi
