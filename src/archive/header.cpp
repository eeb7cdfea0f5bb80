#include "archive/header.h"

#include <cstdlib>
#include <cstring>

#include "base/crc16.h"
#include "base/little_endian.h"
#include "base/text.h"
#include "sfx/session.h"

namespace tovi {
namespace {

constexpr uint16_t kDaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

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

HeaderStatus parseEntryHeader(const uint8_t* buf, size_t available, EntryHeader& h, uint32_t& headerLength) {
  memset(&h, 0, sizeof h);
  headerLength = 0;
  // Bytes beyond the longest header are never looked at.
  const uint32_t have = available < kMaxHeaderLength ? static_cast<uint32_t>(available) : kMaxHeaderLength;

  // The 21 bytes every level shares, up to the level byte.
  if (have == 0) return HeaderStatus::End;
  const bool whole = have >= 21;
  // A zero byte ends the archive, unless it is the low byte of a level-2
  // header whose length is a multiple of 256.
  if (buf[0] == 0 && (!whole || !looksLikeLevel2Header(buf))) return HeaderStatus::End;
  if (!whole) return HeaderStatus::CutShort;
  const uint32_t S = buf[0];
  h.headerSize = static_cast<uint8_t>(S);

  uint32_t length;  // bytes of the base header
  if (buf[20] == 2) {
    // Level 2: the whole 16-bit word is the header's length.
    length = S | (static_cast<uint32_t>(buf[1]) << 8);
    // CRC, OS id and the first extended-header size must lie inside.
    if (length < kMinLevel2Length || length > kMaxHeaderLength) return HeaderStatus::Level2Length;
  } else {
    // Below 21 bytes the level byte would lie outside the header.
    if (S < 21) return HeaderStatus::ShortHeaderSize;
    length = S + 2;
  }
  if (length > have) return HeaderStatus::CutShort;

  memcpy(h.methodId, buf + 2, 5);
  h.methodId[5] = '\0';
  h.packedSize = readU32(buf + 7);
  h.originalSize = readU32(buf + 11);
  h.timeStamp = readU32(buf + 15);
  h.attribute = buf[19];
  h.level = buf[20];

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
    const uint8_t* at = h.level == 2 ? buf + 21 : buf + 22 + nameLength;
    h.crc = readU16(at);
    if (withOsId) h.osId = at[2];
    h.hasCrc = true;
  } else if (D != 20) {
    return HeaderStatus::NameLengthShape;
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
    // Extended headers: level 2 inside the header's stated length, level 1
    // behind the base header. `cursor` stands at the next size field.
    const uint32_t chainStart = h.level == 2 ? 24 : S;
    uint32_t cursor = chainStart;
    for (;;) {
      const uint32_t size = readU16(buf + cursor);
      cursor += 2;
      if (size == 0) break;
      if (size < 3) return HeaderStatus::ExtendedSizeBelow3;
      const uint32_t at = cursor;  // the type byte
      if (h.level != 2) {
        if (size > kMaxHeaderLength - at) return HeaderStatus::HeaderTooLong;
        if (size > have - at) return HeaderStatus::CutShort;
      } else if (size > length - at) {
        // One OS-9 archiver states its level-2 headers 2 bytes short: the
        // chain then ends 2 bytes past the stated length, where the packed
        // data really begins. Taken when exactly that is so.
        if (size != length - at + 2 || length + 2 > kMaxHeaderLength) return HeaderStatus::ChainPastHeader;
        if (length + 2 > have) return HeaderStatus::CutShort;
        if (buf[length] != 0 || buf[length + 1] != 0) return HeaderStatus::ChainPastHeader;
        length += 2;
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
      cursor = at + size - 2;
    }
    if (h.level != 2) {
      const uint32_t E = cursor - chainStart - 2;
      // The stored size counts the extended headers: it cannot be smaller.
      if (E > h.packedSize) return HeaderStatus::PackedBelowExtended;
      h.packedSize -= E;
      h.headerSize = static_cast<uint8_t>(h.headerSize + E);
      length = cursor;
    }
  }
  headerLength = length;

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
  uint32_t pathLength = 0;
  uint32_t total = dirLength + nameLength;
  h.pathTooLong = h.pathTooLong || total > platform::kMaxPath - 1;
  if (dirLength > 0) {
    pathLength = dirLength < platform::kMaxPath - 1 ? dirLength : platform::kMaxPath - 1;
    memcpy(h.path, dir, pathLength);
    h.path[pathLength] = '\0';
    unifyDirectorySeparators(h.path, '/');
  }
  if (nameLength > 0 && pathLength < platform::kMaxPath - 1) {
    uint32_t room = platform::kMaxPath - 1 - pathLength;
    uint32_t copy = nameLength < room ? nameLength : room;
    memcpy(h.path + pathLength, name, copy);
    pathLength += copy;
  }
  h.path[pathLength] = '\0';
  backslashesToSlashes(h.path, pathLength);

  h.modifiedTime = h.level == 2 ? static_cast<int32_t>(h.timeStamp) : dosTimeToUnixTime(h.timeStamp);
  return HeaderStatus::Entry;
}

#if !defined(TOVI_COMPACT)
HeaderStatus checkHeaderSum(const uint8_t* bytes, const EntryHeader& h) {
  if (h.level != 2) {
    const uint32_t S = bytes[0];
    uint32_t sum = 0;
    for (uint32_t i = 2; i < S + 2; ++i) sum += bytes[i];
    return (sum & 0xFF) == bytes[1] ? HeaderStatus::Entry : HeaderStatus::BadChecksum;
  }
  // The CRC-16 of the header as stated, with the two CRC bytes taken as 0.
  const uint32_t length = readU16(bytes);
  uint32_t at = 24;
  for (;;) {
    const uint32_t size = readU16(bytes + at);
    if (size == 0) return HeaderStatus::Entry;
    at += 2;
    // A chain beyond the stated length (OS-9): nothing to compare there.
    if (size < 3 || size > length - at) return HeaderStatus::Entry;
    if (bytes[at] == 0 && size == 5) {
      static const uint8_t kZero[2] = {0, 0};
      uint16_t crc = updateCrc(0, bytes, at + 1);
      crc = updateCrc(crc, kZero, 2);
      crc = updateCrc(crc, bytes + at + 3, length - at - 3);
      return crc == readU16(bytes + at + 1) ? HeaderStatus::Entry : HeaderStatus::BadHeaderCrc;
    }
    at += size - 2;
  }
}
#endif

EntryWalk walkFromHere(const SfxSession& s) {
  EntryWalk walk;
  // Past INT64_MAX no seek succeeds.
  if (!platform::tellFile(s.archiveFile, walk.next)) walk.next = UINT64_MAX;
  return walk;
}

bool nextEntry(SfxSession& s, EntryWalk& walk, EntryHeader& h) {
  FILE* f = s.archiveFile;
  uint8_t* buf = s.headerBuffer;
  HeaderStatus status = HeaderStatus::Unreadable;
  const uint64_t at = walk.next;
  walk.headerOffset = at;
  if (platform::seekFile(f, at)) {
    // The header is read whole, as far as the file and the buffer go; the
    // parser then sees every byte it may need at once.
    const size_t got = fread(buf, 1, kMaxHeaderLength, f);
    uint64_t fileLength = at + got;
    bool measured = got < kMaxHeaderLength || (platform::fileLength(f, fileLength) && fileLength >= at + got);
    uint32_t headerLength = 0;
    status = parseEntryHeader(buf, got, h, headerLength);
    if (status == HeaderStatus::Entry) {
      h.dataOffset = at + headerLength;
#if !defined(TOVI_COMPACT)
      if (walk.strict) status = h.level > 2 ? HeaderStatus::UnknownLevel : checkHeaderSum(buf, h);
#endif
      // The packed data must lie within the file: an entry whose data runs
      // past its end is a damaged archive, not the end of one.
      if (!measured || fileLength < h.dataOffset) {
        status = HeaderStatus::Unreadable;
      } else if (h.packedSize > fileLength - h.dataOffset) {
        status = HeaderStatus::DataPastEnd;
      } else if (!platform::seekFile(f, h.dataOffset)) {
        status = HeaderStatus::Unreadable;
      }
      walk.next = h.dataOffset + h.packedSize;
    }
  }
  walk.status = status;
  if (isUnknownShape(status) && !walk.quiet && s.host) s.host->showMessage(MessageKind::UnknownHeader, "Unknown header");
  return status == HeaderStatus::Entry;
}

}  // namespace tovi
