#include "archive/header.h"

#include <cstdlib>
#include <cstring>

#include "base/crc16.h"
#include "base/little_endian.h"
#include "base/text.h"

namespace tovi {
namespace {

// What a walk reads of a header at first; longer ones are read on.
constexpr size_t kFirstHeaderRead = 4096;

constexpr uint16_t kDaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// An exact (UTF-16LE) name or directory as archive bytes into out
// (kMaxPath bytes); false when it does not fit there. In a directory U+FFFF
// separates levels, like 0xFF in the Shift_JIS form.
bool exactName(const uint8_t* data, uint32_t length, bool directory, char* out, size_t* written) {
  uint16_t units[platform::kMaxPath];
  const uint32_t count = length / 2;
  // Every unit gives at least one byte.
  if (count >= platform::kMaxPath) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t unit = readU16(data + 2 * i);
    units[i] = directory && unit == 0xFFFF ? '/' : unit;
  }
  return platform::wideToArchive(units, count, out, platform::kMaxPath, written);
}

}  // namespace

int32_t dosTimeToUnixTime(uint32_t stamp, long timezoneSeconds) {
  if (stamp == 0) return 0;
  // Unsigned 32-bit arithmetic: the result is taken modulo 2^32 anyway.
  const uint32_t years = stamp >> 25;  // since 1980
  uint32_t month = (stamp >> 21) & 0x0F;
  // Months 13-15 do not exist; they count like month 0 (no days before).
  if (month > 12) month = 0;
  // 3,652 days from 1970 to 1980 (the day of the month counts from 1), and a
  // leap day for every year since 1980 divisible by 4 (this year's from March).
  const uint32_t leapDays = (years + (month >= 3 ? 4 : 3)) / 4;
  const uint32_t days = 365 * years + leapDays + kDaysBeforeMonth[month] + ((stamp >> 16) & 0x1F) + 3651;
  const uint32_t hours = days * 24 + ((stamp >> 11) & 0x1F);
  const uint32_t minutes = hours * 60 + ((stamp >> 5) & 0x3F);
  return static_cast<int32_t>(minutes * 60 + (stamp & 0x1F) * 2 + static_cast<uint32_t>(timezoneSeconds));
}

int32_t dosTimeToUnixTime(uint32_t stamp) {
  if (stamp == 0) return 0;
  return dosTimeToUnixTime(stamp, platform::timezoneSeconds());
}

bool looksLikeLevel2Header(const uint8_t* fixed) {
  const uint32_t length = readU16(fixed);
  return fixed[kLevelAt] == 2 && fixed[kMethodAt] == '-' && fixed[kMethodAt + 4] == '-' &&
         length >= kMinLevel2Length;
}

HeaderStatus parseEntryHeader(const uint8_t* buf, size_t available, EntryHeader& h, uint32_t& headerLength) {
  // Zero from here on: the path's terminator, methodId's and every field the
  // header leaves out.
  memset(&h, 0, sizeof h);
  // Bytes beyond the longest header are never looked at.
  const uint32_t have = available < kMaxHeaderLength ? static_cast<uint32_t>(available) : kMaxHeaderLength;

  // The 21 bytes every level shares, up to the level byte. A zero byte ends
  // the archive, unless it is the low byte of a level-2 header whose length
  // is a multiple of 256.
  const bool whole = have >= kSharedLength;
  if (have == 0 || (buf[0] == 0 && !(whole && looksLikeLevel2Header(buf)))) return HeaderStatus::End;
  if (!whole) return HeaderStatus::CutShort;
  const uint32_t S = buf[0];
  h.headerSize = static_cast<uint8_t>(S);
  const uint8_t level = h.level = buf[kLevelAt];
  // Levels 2 and 3 keep their extended headers inside their stated length,
  // with sizes of 2 or 4 bytes; other levels (1 and unknown ones) put them
  // behind the base header, level 0 has none.
  const bool inside = level == 2 || level == 3;
  uint32_t sizeWidth = 2;

  uint32_t length;  // bytes of the base header (levels 2, 3: of the whole header)
  uint32_t at = S;  // the first extended header's size field; from the chain on, the type byte behind it
  if (level == 2) {
    length = readU16(buf);
    at = kLevel2FirstExtendedAt;
    // One OS-9 archiver states its level-2 headers 2 bytes short (see the
    // chain below); without extended headers its length is the shortest but 2.
    if (length == kMinLevel2Length - 2 && have >= kMinLevel2Length && readU16(buf + at) == 0) {
      length = kMinLevel2Length;
    }
    if (length < kMinLevel2Length) return HeaderStatus::HeaderLength;
  } else if (level == 3) {
    if (have < kMinLevel3Length) return HeaderStatus::CutShort;
    length = readU32(buf + kLevel3LengthAt);
    at = kLevel3FirstExtendedAt;
    sizeWidth = 4;
    if (readU16(buf) != kLevel3SizeWidth || length < kMinLevel3Length || length > kMaxHeaderLength) {
      return HeaderStatus::HeaderLength;
    }
  } else {
    // Below 21 bytes the level byte would lie outside the header.
    if (S < kSharedLength) return HeaderStatus::ShortHeaderSize;
    length = S + 2;
  }
  if (length > have) return HeaderStatus::CutShort;

  memcpy(h.methodId, buf + kMethodAt, 5);
  h.packedSize = readU32(buf + kPackedSizeAt);
  h.originalSize = readU32(buf + kOriginalSizeAt);
  h.timeStamp = readU32(buf + kTimeStampAt);
  h.attribute = buf[kAttributeAt];
  bool unixTime = inside;

  // The name (0) and directory (1) in Shift_JIS, then their exact forms
  // (UTF-16LE extended headers, converted), which win whatever their order
  // in the chain. Parts not found are empty (never null: memcpy takes them),
  // exact ones null.
  struct Part {
    const uint8_t* data;
    size_t length;
  } part[4] = {{buf, 0}, {buf, 0}, {nullptr, 0}, {nullptr, 0}};
  char exact[2][platform::kMaxPath];

  // Levels 0 and 1: the name from the base header; levels 2, 3 and D >= 24:
  // CRC and OS id behind it; D = 22: the CRC only; D = 20: neither.
  const uint8_t* crcAt = buf + kCrcAt;
  int32_t D = 24;
  if (!inside) {
    part[0].length = buf[kNameLengthAt];
    part[0].data = buf + kNameAt;
    crcAt = part[0].data + part[0].length;
    D = static_cast<int32_t>(S - part[0].length);
  }
  if (D == 22 || D >= 24) {
    h.crc = readU16(crcAt);
    if (D >= 24) h.osId = crcAt[2];
    h.hasCrc = true;
  } else if (D != 20) {
    return HeaderStatus::NameLengthShape;
  }

  // An extended header is its type, its data and the next one's size: its
  // own size takes `at` from one type byte to the next.
  at += sizeWidth;
  while (level != 0) {
    const uint8_t* sizeField = buf + at - sizeWidth;
    const uint32_t size = sizeWidth == 4 ? readU32(sizeField) : readU16(sizeField);
    if (size == 0) break;
    if (size < 1 + sizeWidth) return HeaderStatus::ExtendedSizeTooSmall;
    // Levels 2 and 3: within their length; the others: within the bytes at hand.
    const uint32_t room = (inside ? length : have) - at;
    if (size > room) {
      if (!inside) return size > kMaxHeaderLength - at ? HeaderStatus::HeaderTooLong : HeaderStatus::CutShort;
      // The OS-9 archiver's level-2 headers: the chain then ends 2 bytes
      // past the stated length, where the packed data really begin. Taken
      // when exactly that is so.
      if (level != 2 || size != room + 2 || length + 2 > kMaxHeaderLength) return HeaderStatus::ChainPastHeader;
      if (length + 2 > have) return HeaderStatus::CutShort;
      if (readU16(buf + length) != 0) return HeaderStatus::ChainPastHeader;
      length += 2;
    }
    const uint8_t type = buf[at];
    const uint8_t* data = buf + at + 1;
    const uint32_t dataLength = size - 1 - sizeWidth;
    at += size;
    if (uint32_t{type} - kExtendedName < 2) {
      part[type - kExtendedName] = {data, dataLength};
    } else if (uint32_t{type} - exactNameType(false) < 2) {
      const uint32_t which = type - exactNameType(false);
      if (!exactName(data, dataLength, which == 1, exact[which], &part[which + 2].length)) h.pathTooLong = true;
      part[which + 2].data = reinterpret_cast<const uint8_t*>(exact[which]);
    } else if (type == kExtendedAttribute && osIdHasDosAttribute(h.osId) && dataLength >= 1) {
      h.attribute = data[0];
    } else if (type == kExtendedSizes && dataLength >= 16) {
      h.packedSize = readU64(data);
      h.originalSize = readU64(data + 8);
    } else if (type == kExtendedUnixTime && dataLength >= 4) {
      h.timeStamp = readU32(data);
      unixTime = true;
    }
  }
  if (!inside) {
    // Levels 0 and 1: the stored size counts the extended headers behind the
    // base header (E bytes, from its end to the chain's); it cannot be smaller.
    const uint32_t E = at - length;
    if (E > h.packedSize) return HeaderStatus::PackedBelowExtended;
    h.packedSize -= E;
    h.headerSize = static_cast<uint8_t>(h.headerSize + E);
    length = at;
  }
  headerLength = length;

  // An exact form that did not fit `path` leaves both Shift_JIS parts for
  // display.
  const Part* name = &part[0];
  const Part* directory = &part[1];
  if (!h.pathTooLong) {
    if (part[2].data) name = &part[2];
    if (part[3].data) directory = &part[3];
  }

  // Directory (separators unified to "/") followed directly by the name
  // (backslashes to "/"), each cut to what is left of the buffer; a zero
  // byte in either ends the path.
  constexpr uint32_t kRoom = platform::kMaxPath - 1;
  if (directory->length + name->length > kRoom) h.pathTooLong = true;
  const size_t directoryLength = directory->length < kRoom ? directory->length : kRoom;
  memcpy(h.path, directory->data, directoryLength);
  const size_t copy = name->length < kRoom - directoryLength ? name->length : kRoom - directoryLength;
  memcpy(h.path + directoryLength, name->data, copy);
  unifySeparators(h.path, directoryLength, '/');

  // A Unix time is exact; the MS-DOS time is local time of a machine unknown
  // here, read as the extracting machine's.
  h.modifiedTime = unixTime ? static_cast<int32_t>(h.timeStamp) : dosTimeToUnixTime(h.timeStamp);
  return HeaderStatus::Entry;
}

#if !defined(TOVI_COMPACT)
HeaderStatus checkHeaderSum(const uint8_t* bytes, const EntryHeader& h) {
  if (h.level < 2) {
    const uint32_t S = bytes[0];
    uint32_t sum = 0;
    for (uint32_t i = kMethodAt; i < S + 2; ++i) sum += bytes[i];
    return (sum & 0xFF) == bytes[1] ? HeaderStatus::Entry : HeaderStatus::BadChecksum;
  }
  // The CRC-16 of the header as stated, with the two CRC bytes taken as 0.
  const bool level3 = h.level == 3;
  const uint32_t width = level3 ? 4 : 2;
  const uint32_t length = level3 ? readU32(bytes + kLevel3LengthAt) : readU16(bytes);
  uint32_t at = level3 ? kLevel3FirstExtendedAt : kLevel2FirstExtendedAt;
  for (;;) {
    const uint32_t size = level3 ? readU32(bytes + at) : readU16(bytes + at);
    if (size == 0) return HeaderStatus::Entry;
    at += width;
    // A chain beyond the stated length (OS-9): nothing to compare there.
    if (size < 1 + width || size > length - at) return HeaderStatus::Entry;
    if (bytes[at] == kExtendedHeaderCrc && size == 3 + width) {
      static const uint8_t kZero[2] = {0, 0};
      uint16_t crc = updateCrc(0, bytes, at + 1);
      crc = updateCrc(crc, kZero, 2);
      crc = updateCrc(crc, bytes + at + 3, length - at - 3);
      return crc == readU16(bytes + at + 1) ? HeaderStatus::Entry : HeaderStatus::BadHeaderCrc;
    }
    at += size - width;
  }
}
#endif

EntryWalk walkFromHere(FILE* file) {
  EntryWalk walk;
  // Past INT64_MAX no seek succeeds.
  if (!platform::tellFile(file, walk.next)) walk.next = UINT64_MAX;
  return walk;
}

// Out of line in the stub too: inline in its one caller it is no smaller,
// and the build's size print then counts it with the header code.
[[gnu::noinline]] bool nextEntry(const WalkInput& in, EntryWalk& walk, EntryHeader& h) {
  FILE* f = in.file;
  uint8_t* buf = in.buffer;
  HeaderStatus status = HeaderStatus::Unreadable;
  const uint64_t at = walk.next;
  walk.headerOffset = at;
  if (platform::seekFile(f, at)) {
    // The header is read whole, as far as the file and the buffer go; the
    // parser then sees every byte it may need at once. Most headers are
    // short: the rest of the buffer is read only for one that goes on.
    size_t got = 0;
    uint32_t headerLength = 0;
    for (size_t want = kFirstHeaderRead;; want = kMaxHeaderLength) {
      got += fread(buf + got, 1, want - got, f);
      status = parseEntryHeader(buf, got, h, headerLength);
      if (status != HeaderStatus::CutShort || got != kFirstHeaderRead || want != kFirstHeaderRead) break;
    }
    if (status == HeaderStatus::Entry) {
      const uint64_t dataOffset = at + headerLength;
      h.dataOffset = dataOffset;
      walk.next = dataOffset + h.packedSize;
#if !defined(TOVI_COMPACT)
      if (walk.strict) status = h.level > 3 ? HeaderStatus::UnknownLevel : checkHeaderSum(buf, h);
#endif
      // The packed data must lie within the file: an entry whose data runs
      // past its end is a damaged archive, not the end of one. A read that
      // stopped short found the end.
      uint64_t fileLength = at + got;
      HeaderStatus cause = HeaderStatus::Unreadable;
      if ((got < kFirstHeaderRead || (platform::fileLength(f, fileLength) && fileLength >= at + got)) &&
          fileLength >= dataOffset) {
        cause = HeaderStatus::DataPastEnd;
        if (h.packedSize <= fileLength - dataOffset) {
          cause = HeaderStatus::Unreadable;
          if (platform::seekFile(f, dataOffset)) cause = status;
        }
      }
      status = cause;
    }
  }
  walk.status = status;
  return status == HeaderStatus::Entry;
}

}  // namespace tovi
