// Small helpers shared by the unit tests: a temporary directory, an open
// archive, and archives decoded entry by entry into memory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "archive/header.h"
#include "decode/decode.h"
#include "lzh_builder.h"
#include "sfx/session.h"

namespace tovi::test {

// A fresh temporary directory, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tovi-test-XXXXXX";
    const char* made = mkdtemp(tmpl);
    path_ = made ? made : "/tmp";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A session reading a plain archive from `path`, closed at the end.
struct OpenArchive {
  SfxSession session;
  explicit OpenArchive(const std::string& path, int64_t configOffset = -1) {
    ok = openSfxFile(session, path.c_str(), configOffset);
  }
  ~OpenArchive() { destroySession(session); }
  bool ok = false;
};

// A read-only stream over a copy of `bytes`, closed at the end: archives fed
// from memory.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {
    file_ = fmemopen(bytes_.data(), bytes_.size(), "rb");
  }
  ~MemoryFile() {
    if (file_) fclose(file_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  FILE* get() const { return file_; }

 private:
  std::string bytes_;
  FILE* file_ = nullptr;
};

// Decoded bytes appended to a string.
inline ByteSink stringSink(std::string& out) {
  return {[](void* state, const uint8_t* bytes, size_t size) {
            static_cast<std::string*>(state)->append(reinterpret_cast<const char*>(bytes), size);
            return true;
          },
          &out};
}

// What a file holds from its start.
inline std::string readBack(FILE* file) {
  std::string out;
  fflush(file);
  rewind(file);
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
  return out;
}

// Walks the entries of an open archive from its current position:
// `visit(header)` finds the file at the entry's packed data and returns false
// to stop the walk. Returns the walk (its status Entry when `visit` stopped it).
template <class Visit>
EntryWalk forEachEntry(SfxSession& session, Visit visit) {
  EntryHeader h{};
  uint8_t buffer[kMaxHeaderLength];
  const WalkInput input{session.archiveFile, buffer};
  EntryWalk walk = walkFromHere(session.archiveFile);
  while (nextEntry(input, walk, h)) {
    if (!visit(static_cast<const EntryHeader&>(h))) break;
  }
  return walk;
}

// One entry as our reader and decoder see it.
struct DecodedEntry {
  EntryHeader header{};
  bool decoded = false;  // false: a directory or an unknown method, left alone
  DecodeResult result = DecodeResult::Ok;
  std::string bytes;     // what the decoder wrote
  uint16_t crc = 0;      // CRC of what was written
  bool failed = false;   // the decoder found the data damaged (or cut off)
};

// Decodes every entry of an open archive in order, with one decoder context
// for the whole run (as the extraction does). `end`: how the walk ended.
inline std::vector<DecodedEntry> decodeEntries(SfxSession& session, EntryWalk* end = nullptr) {
  std::vector<DecodedEntry> out;
  session.decoder = createDecodeContext();
  const EntryWalk walk = forEachEntry(session, [&](const EntryHeader& h) {
    DecodedEntry e;
    e.header = h;
    const int32_t method = findMethodIndex(h.methodId);
    if (method != kLhd && method < kMethodCount) {
      const DecodeJob job{fileSource(session.archiveFile), stringSink(e.bytes), h.originalSize, h.packedSize, method,
                          &session.continueExtraction};
      const DecodeOutcome outcome = decodeEntryData(*session.decoder, job);
      e.result = outcome.result;
      e.decoded = true;
      e.crc = outcome.crc;
      e.failed = outcome.result != DecodeResult::Ok && outcome.result != DecodeResult::Aborted;
    }
    out.push_back(std::move(e));
    return true;
  });
  if (end) *end = walk;
  destroyDecodeContext(session.decoder);
  session.decoder = nullptr;
  return out;
}

// The same for the plain archive at `path`. `clean`: the walk ended at the
// end mark, and that was the last byte of the file.
inline std::vector<DecodedEntry> decodeArchive(const std::string& path, bool* clean = nullptr) {
  if (clean) *clean = false;
  OpenArchive a(path);
  if (!a.ok) return {};
  EntryWalk end;
  std::vector<DecodedEntry> out = decodeEntries(a.session, &end);
  // The end mark is the file's last byte.
  if (clean) {
    uint64_t length = 0;
    *clean = end.status == HeaderStatus::End && platform::fileLength(a.session.archiveFile, length) &&
             length == end.headerOffset + 1;
  }
  return out;
}

// Hand-made packed streams, one entry each, decoded in order in one run.
struct Stream {
  std::string method;  // "-lh5-" ...
  std::string packed;
  uint32_t originalSize;
};
inline std::vector<DecodedEntry> decodeStreams(const std::vector<Stream>& streams) {
  std::vector<RawEntry> entries;
  for (size_t i = 0; i < streams.size(); ++i) {
    RawEntry e;
    e.method = streams[i].method;
    e.name = "entry" + std::to_string(i);
    e.data = streams[i].packed;
    e.originalSize = streams[i].originalSize;
    e.crc = 0;
    entries.push_back(e);
  }
  const MemoryFile file(buildArchive(entries));
  SfxSession session;
  session.archiveFile = file.get();
  std::vector<DecodedEntry> out = decodeEntries(session);
  session.archiveFile = nullptr;  // the MemoryFile closes it
  return out;
}
// One stream; an empty entry (not `decoded`) when there was none to decode.
inline DecodedEntry decodeStream(const std::string& method, const std::string& packed, uint32_t originalSize) {
  std::vector<DecodedEntry> all = decodeStreams({{method, packed, originalSize}});
  return all.empty() ? DecodedEntry{} : std::move(all[0]);
}

}  // namespace tovi::test
