/*
 * Writes LZH level-2 entries into an already open archive file: each entry is a header whose chain
 * of extended headers carries the time, a code page 932 fallback name and, when needed, the exact
 * UTF-16LE name, followed by the entry's data. position_ is where the next entry starts and reach_
 * is the furthest byte ever written. addFile writes a placeholder header, streams the data through
 * compress (or stores it as it is when packing does not pay), then rewrites the header in place
 * with the real sizes and CRC. finish appends the end mark and cuts off anything written beyond
 * it. Once error_ holds a message, every later call returns false at once.
 */
#include "encode/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/crc16.h"
#include "base/lzh_format.h"
#include "base/text.h"
#include "platform/platform.h"

namespace tovi::encode {

namespace {

constexpr uint8_t kFileAttribute = 0x20;       // MS-DOS "archive"
constexpr uint8_t kDirectoryAttribute = 0x10;  // MS-DOS "directory"
constexpr char kDirectorySeparator = '/';
constexpr size_t kCopyChunk = 64 * 1024;

// Appends v's low 16 bits in little-endian order, growing the vector by two bytes.
void putU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Overwrites two bytes already present at `at`, little-endian; the caller must have sized the
// vector.
void setU16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Little-endian 32 bits as two halves, e.g. 0x12345678 becomes 78 56 34 12.
void setU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  setU16(out, at, v & 0xFFFF);
  setU16(out, at + 2, v >> 16);
}

// Readers that skip the exact names still get a usable one: each character
// that code page 932 lacks (an escaped unit, or two for a surrogate pair)
// becomes one "_".
std::string fallbackName(const std::string& name) {
  std::string out;
  size_t i = 0;
  bool highSurrogate = false;
  // Alternates a run of plain bytes with one escaped unit, so the loop moves forward by at least
  // kEscapedUnitBytes on every pass that does not end it.
  while (i < name.size()) {
    const size_t run = plainRunLength(name.data() + i, name.size() - i);
    out.append(name, i, run);
    i += run;
    if (i >= name.size()) break;
    uint16_t unit = 0;
    // A unit that cannot be unescaped still costs one "_" and is not counted as a surrogate.
    if (!unescapeUnit(name.data() + i, name.size() - i, &unit)) unit = 0xFFFD;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    // A low surrogate straight after a high one adds nothing, so a pair yields a single "_"; a
    // lone low surrogate gets its own.
    if (!(low && highSurrogate)) out += '_';
    highSurrogate = unit >= 0xD800 && unit <= 0xDBFF;
    i += kEscapedUnitBytes;
  }
  return out;
}

// The exact UTF-16LE form of archive bytes.
std::string utf16le(const std::string& name) {
  // One more unit than bytes as room; only the first `units` the platform reports are emitted, low
  // byte first.
  std::vector<uint16_t> wide(name.size() + 1);
  const size_t units = platform::archiveToWide(name.data(), name.size(), wide.data(), wide.size());
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    out += static_cast<char>(wide[i] & 0xFF);
    out += static_cast<char>(wide[i] >> 8);
  }
  return out;
}

bool hasEscapedUnits(const std::string& name) { return plainRunLength(name.data(), name.size()) != name.size(); }

}  // namespace

bool entryPathFits(const std::string& path, bool directory) {
  // An empty path, or one whose stored form would be longer than kMaxEntryPath, is refused before
  // any level is looked at.
  if (path.empty()) return false;
  // A directory is stored with a trailing separator, so that byte counts toward the limit.
  const size_t stored = path.size() + (directory ? 1 : 0);
  if (stored > kMaxEntryPath) return false;
  size_t begin = 0;
  for (;;) {
    const size_t slash = path.find('/', begin);
    const std::string level = path.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
    // Empty levels refuse leading, trailing and doubled slashes; "." and ".." are refused so that
    // no entry points outside its own tree.
    if (level.empty() || level == "." || level == "..") return false;
    if (slash == std::string::npos) break;
    begin = slash + 1;
  }
  // A backslash would become a separator when the entry is read back.
  // Shift_JIS second bytes may be 0x5C, so walk character by character.
  for (size_t i = 0; i < path.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(path[i]);
    // A Shift_JIS lead byte: the next byte is its second byte and is skipped unchecked, even when
    // it is 0x5C.
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      ++i;
      continue;
    }
    if (c == '\\' || c == 0xFF) return false;
  }
  return true;
}

std::vector<uint8_t> buildLevel2Header(const char* methodId, uint32_t packedSize, uint32_t originalSize,
                                       uint32_t mtime, bool directory, uint16_t crc, const std::string& path) {
  std::string dir, name;
  // A directory keeps its whole path, slash appended, as the directory part and has an empty name.
  if (directory) {
    dir = path + kDirectorySeparator;
  } else {
    // The directory part keeps its trailing slash, e.g. "a/b/c.txt" splits into "a/b/" and
    // "c.txt".
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      dir = path.substr(0, slash + 1);
      name = path.substr(slash + 1);
    } else {
      name = path;
    }
  }
  if (kDirectorySeparator != '/') std::replace(dir.begin(), dir.end(), '/', kDirectorySeparator);

  struct Extended {
    uint8_t type;
    std::string data;
  };
  std::vector<Extended> extended;
  extended.push_back({kExtendedHeaderCrc, std::string(2, '\0')});  // filled in below
  // The base header holds the same time; readers of levels 0 and 1 look
  // for it here, and some take only this one as exact.
  std::string unixTime(4, '\0');
  for (int i = 0; i < 4; ++i) unixTime[i] = static_cast<char>((mtime >> (8 * i)) & 0xFF);
  extended.push_back({kExtendedUnixTime, unixTime});
  // The name header is always present, even when empty as it is for a directory.
  extended.push_back({kExtendedName, fallbackName(name)});
  if (!dir.empty()) extended.push_back({kExtendedDirectory, fallbackName(dir)});
  // Exact UTF-16LE names go only where the fallback lost characters.
  if (hasEscapedUnits(name)) extended.push_back({exactNameType(false), utf16le(name)});
  if (hasEscapedUnits(dir)) extended.push_back({exactNameType(true), utf16le(dir)});

  // The fixed fields at the offsets the reader takes them from; the total
  // size (bytes 0 and 1) is filled in below.
  std::vector<uint8_t> h(kLevel2FirstExtendedAt, 0);
  std::copy(methodId, methodId + 5, h.begin() + kMethodAt);
  setU32(h, kPackedSizeAt, packedSize);
  setU32(h, kOriginalSizeAt, originalSize);
  setU32(h, kTimeStampAt, mtime);
  h[kAttributeAt] = directory ? kDirectoryAttribute : kFileAttribute;
  h[kLevelAt] = 2;
  setU16(h, kCrcAt, crc);
  h[kOsIdAt] = kOsIdMsDos;
  // Each extended header's size counts its type byte and its own two size bytes: the 4-byte time
  // is 7.
  putU16(h, static_cast<uint32_t>(extended[0].data.size() + 3));
  size_t crcField = 0;
  for (size_t i = 0; i < extended.size(); ++i) {
    h.push_back(extended[i].type);
    // crcField is the offset of the CRC header's data, whose two zero bytes the CRC below is
    // computed over.
    if (extended[i].type == kExtendedHeaderCrc) crcField = h.size();
    h.insert(h.end(), extended[i].data.begin(), extended[i].data.end());
    // Each header ends with the size of the next one; 0 closes the chain.
    putU16(h, i + 1 < extended.size() ? static_cast<uint32_t>(extended[i + 1].data.size() + 3) : 0);
  }
  // A reader takes the low byte of the size first: 0 would read as the end
  // mark, and below 21 the level byte would lie beyond the bytes it takes
  // first. Zero padding behind the chain moves such sizes out of the way.
  if (h.size() > 0xFF && (h.size() & 0xFF) < 21) h.resize((h.size() & ~size_t{0xFF}) + 21, 0);
  // Example of the padding: 261 bytes (low byte 5) grow to 277 (low byte 21).
  setU16(h, 0, static_cast<uint32_t>(h.size()));
  // The CRC covers the whole header with the total size already in place and its own field still
  // zero.
  setU16(h, crcField, updateCrc(0, h.data(), h.size()));
  return h;
}

ArchiveWriter::ArchiveWriter(FILE* file, Method method, const Tuning& tuning)
    : file_(file), method_(method), tuning_(tuning) {
  // A failed tell leaves error_ set, so every later add and finish returns false.
  if (!platform::tellFile(file_, position_)) fail("cannot tell the position in the archive file");
  reach_ = position_;
}

bool ArchiveWriter::fail(const std::string& message) {
  // Only the first message is kept; later failures keep returning false.
  if (error_.empty()) error_ = message;
  return false;
}

bool ArchiveWriter::failInput(const std::string& message) {
  // inputError_ is set only when this is the first error, so it tells whether the kept message is
  // about the input.
  if (error_.empty()) inputError_ = true;
  return fail(message);
}

bool ArchiveWriter::seek(uint64_t offset) {
  if (!platform::seekFile(file_, offset)) return fail(std::string("cannot seek in the archive file: ") + strerror(errno));
  return true;
}

bool ArchiveWriter::writeBytes(const uint8_t* bytes, size_t size) {
  if (size == 0) return true;
  if (fwrite(bytes, 1, size, file_) != size) {
    return fail(std::string("cannot write the archive file: ") + strerror(errno));
  }
  return true;
}

bool ArchiveWriter::addDirectory(const std::string& path, uint32_t mtime) {
  if (!error_.empty()) return false;
  const std::vector<uint8_t> header = buildLevel2Header("-lhd-", 0, 0, mtime, true, 0, path);
  // position_ is sought first because an earlier addFile may have left the file position
  // elsewhere.
  if (!seek(position_) || !writeBytes(header.data(), header.size())) return false;
  position_ += header.size();
  reach_ = std::max(reach_, position_);
  return true;
}

bool ArchiveWriter::copyStored(EntrySource& source, uint64_t& size, uint16_t& crc, const ProgressFn& progress) {
  std::vector<uint8_t> buffer(kCopyChunk);
  size = 0;
  crc = 0;
  for (;;) {
    const size_t got = source.read(buffer.data(), buffer.size());
    if (got == 0) break;
    crc = updateCrc(crc, buffer.data(), got);
    size += got;
    // Checked after adding the chunk, before it is written, so no byte past the limit reaches the
    // file.
    if (size > kMaxEntrySize) return failInput("the file is larger than an entry can hold (4 GiB - 1 bytes)");
    if (!writeBytes(buffer.data(), got)) return false;
    if (progress) progress(size);
  }
  if (source.failed()) return failInput("read error");
  return true;
}

bool ArchiveWriter::addFile(const std::string& path, uint32_t mtime, EntrySource& source, const ProgressFn& progress,
                            EntryResult* result) {
  if (!error_.empty()) return false;
  const uint64_t headerAt = position_;
  // A placeholder with zero sizes and CRC; these go into fixed-width fields, so the final header
  // rewritten here has the same length as long as the path is the same.
  std::vector<uint8_t> header = buildLevel2Header(methodId(method_), 0, 0, mtime, false, 0, path);
  const uint64_t dataAt = headerAt + header.size();
  if (!seek(headerAt) || !writeBytes(header.data(), header.size())) return false;
  if (!source.rewind()) return failInput("cannot read the file");

  EntryResult r;
  bool stored = method_ == Method::Lh0;
  bool packedFirst = false;
  if (!stored) {
    bool tooLarge = false;
    CompressResult c = compress(
        method_,
        [&](uint8_t* buffer, size_t size) -> size_t {
          // Once the entry is too large, the reader reports end of input so that compress stops
          // soon.
          if (tooLarge) return 0;
          return source.read(buffer, size);
        },
        [&](const uint8_t* bytes, size_t size) {
          // Refuses a write that would push the packed size past the limit; the write is not made.
          if (r.packedSize + size > kMaxEntrySize) {
            tooLarge = true;
            return false;
          }
          r.packedSize += size;
          return writeBytes(bytes, size);
        },
        [&](uint64_t consumed) {
          if (consumed > kMaxEntrySize) tooLarge = true;
          if (progress) progress(consumed);
        },
        tuning_);
    // A read error is reported before a size or write failure, since it also ends the input early.
    if (source.failed()) return failInput("read error");
    if (tooLarge || c.inputSize > kMaxEntrySize) {
      return failInput("the file is larger than an entry can hold (4 GiB - 1 bytes)");
    }
    // A write failure has already set error_; fail keeps that message.
    if (!c.ok) return fail(error_.empty() ? "cannot write the archive file" : error_);
    r.method = method_;
    r.originalSize = c.inputSize;
    r.crc = c.crc;
    // Packing must make the entry strictly smaller, e.g. 100 bytes packed into 100 are stored.
    if (r.packedSize >= r.originalSize) {
      stored = true;
      packedFirst = true;
    }
  }
  // The packed bytes are already on disk even if they are replaced by the stored copy, which is
  // never longer; finish cuts any such tail.
  reach_ = std::max(reach_, dataAt + r.packedSize);
  if (stored) {
    // Packing did not pay (or was not asked for): the bytes as they are.
    if (!seek(dataAt)) return false;
    if (packedFirst && !source.rewind()) return failInput("cannot read the file again");
    uint64_t size = 0;
    uint16_t crc = 0;
    // Progress was already reported while packing, so the second pass reports none.
    if (!copyStored(source, size, crc, packedFirst ? ProgressFn{} : progress)) return false;
    // The stored copy must match the size and CRC compress saw, or the header would describe other
    // bytes.
    if (packedFirst && (size != r.originalSize || crc != r.crc)) return failInput("the file changed while it was read");
    r.method = Method::Lh0;
    r.originalSize = size;
    r.packedSize = size;
    r.crc = crc;
    reach_ = std::max(reach_, dataAt + size);
  }
  // The casts do not lose bits: both sizes were checked against kMaxEntrySize.
  header = buildLevel2Header(methodId(r.method), static_cast<uint32_t>(r.packedSize),
                             static_cast<uint32_t>(r.originalSize), mtime, false, r.crc, path);
  if (!seek(headerAt) || !writeBytes(header.data(), header.size())) return false;
  // The next entry starts right after this one's data, which leaves the file position where it may
  // be written.
  position_ = dataAt + r.packedSize;
  if (result) *result = r;
  return seek(position_);
}

bool ArchiveWriter::addFileData(const std::string& path, uint32_t mtime, const uint8_t* data, size_t size,
                                const std::vector<uint8_t>& packed, EntryResult* result) {
  if (!error_.empty()) return false;
  if (size > kMaxEntrySize) return failInput("the file is larger than an entry can hold (4 GiB - 1 bytes)");
  EntryResult r;
  r.originalSize = size;
  // The CRC is always of the original bytes, whichever form is written.
  r.crc = updateCrc(0, data, size);
  // The rule of addFile: packing must make the entry smaller.
  const bool usePacked = method_ != Method::Lh0 && packed.size() < size;
  // Same rule as addFile: packed bytes are used only when they are fewer than the original.
  r.method = usePacked ? method_ : Method::Lh0;
  r.packedSize = usePacked ? packed.size() : size;
  const std::vector<uint8_t> header = buildLevel2Header(methodId(r.method), static_cast<uint32_t>(r.packedSize),
                                                        static_cast<uint32_t>(size), mtime, false, r.crc, path);
  if (!seek(position_) || !writeBytes(header.data(), header.size()) ||
      !writeBytes(usePacked ? packed.data() : data, static_cast<size_t>(r.packedSize))) {
    return false;
  }
  position_ += header.size() + r.packedSize;
  reach_ = std::max(reach_, position_);
  if (result) *result = r;
  return true;
}

bool ArchiveWriter::finish() {
  if (!error_.empty()) return false;
  // A zero byte where the next header's size would be marks the end of the archive.
  const uint8_t endMark = 0;
  if (!seek(position_) || !writeBytes(&endMark, 1)) return false;
  position_ += 1;
  if (fflush(file_) != 0) return fail(std::string("cannot write the archive file: ") + strerror(errno));
  // Bytes past the end mark exist only when reach_ went beyond it, e.g. a packed attempt that was
  // then replaced by a shorter stored copy.
  if (reach_ > position_ && !platform::truncateFile(file_, position_)) {
    return fail(std::string("cannot cut the archive file to its length: ") + strerror(errno));
  }
  return true;
}

}  // namespace tovi::encode
