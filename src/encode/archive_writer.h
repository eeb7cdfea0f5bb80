// Writes LZH archives with level-2 headers: one entry per file or
// directory, names in Shift_JIS with "/" between directory levels (a name
// with characters Shift_JIS lacks also in its exact UTF-16LE form), Unix
// modification times (also in extended header 0x54), the CRC-16 of each
// file and a header CRC.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "encode/encoder.h"

namespace tovi::encode {

// Longest directory + name an entry may have: what a reader's 260-byte path
// buffer holds with its terminator.
constexpr size_t kMaxEntryPath = 259;
// Largest file an entry can describe (32-bit sizes).
constexpr uint64_t kMaxEntrySize = 0xFFFFFFFFull;

// The bytes of one entry, read twice when compression does not pay.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // Starts (again) at the first byte; false when that is impossible.
  virtual bool rewind() = 0;
  // Up to `size` bytes; 0 at the end or on a read error.
  virtual size_t read(uint8_t* buffer, size_t size) = 0;
  // A read error happened since the last rewind.
  virtual bool failed() const = 0;
};

// One level-2 header. `path` is archive bytes (Shift_JIS, escaped units for
// what it lacks) with "/" separators; a directory's path has no trailing "/".
// Returns the header bytes.
std::vector<uint8_t> buildLevel2Header(const char* methodId, uint32_t packedSize, uint32_t originalSize,
                                       uint32_t mtime, bool directory, uint16_t crc, const std::string& path);

// Whether `path` can be stored: not empty, no empty, "." or ".." level, no
// "\", and at most kMaxEntryPath bytes as the reader sees it (directories
// with their trailing separator).
bool entryPathFits(const std::string& path, bool directory);

struct EntryResult {
  Method method = Method::Lh0;  // what was written (-lh0- when packing did not pay)
  uint64_t originalSize = 0;
  uint64_t packedSize = 0;
  uint16_t crc = 0;
};

class ArchiveWriter {
 public:
  // Writes from the current position of `file`, which must be open for
  // reading and writing (the header is patched after the data).
  ArchiveWriter(FILE* file, Method method, const Tuning& tuning = {});

  bool addDirectory(const std::string& path, uint32_t mtime);
  // Packs the source; keeps it stored when packing does not make it smaller.
  bool addFile(const std::string& path, uint32_t mtime, EntrySource& source, const ProgressFn& progress = {},
               EntryResult* result = nullptr);
  // Adds a file whose bytes are in memory; `packed` is their compressed
  // form by this writer's method (compressBuffer), which is used when it is
  // smaller. The archive gets the bytes addFile would write.
  bool addFileData(const std::string& path, uint32_t mtime, const uint8_t* data, size_t size,
                   const std::vector<uint8_t>& packed, EntryResult* result = nullptr);
  // Writes the end mark and cuts off anything an abandoned packed copy left
  // behind it. The file stays open; the caller closes it.
  bool finish();

  // What went wrong, for the caller's message.
  const std::string& error() const { return error_; }
  // The failure lies with the input (unreadable, too large, changed while
  // read), not with the archive file.
  bool inputError() const { return inputError_; }

 private:
  bool fail(const std::string& message);
  bool failInput(const std::string& message);
  bool seek(uint64_t offset);
  bool writeBytes(const uint8_t* bytes, size_t size);
  bool copyStored(EntrySource& source, uint64_t& size, uint16_t& crc, const ProgressFn& progress);

  FILE* file_;
  Method method_;
  Tuning tuning_;
  uint64_t position_ = 0;  // where the next entry starts
  uint64_t reach_ = 0;     // furthest byte written
  std::string error_;
  bool inputError_ = false;
};

}  // namespace tovi::encode
