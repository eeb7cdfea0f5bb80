// The archive writer: level-2 headers as our reader sees them, entry names,
// the stored fallback and whole archives decoded entry by entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crc16.h"
#include "encode/archive_writer.h"
#include "test_encode_support.h"

namespace tovi::test {
namespace {

// An entry's bytes in memory; `later` is what a second pass reads (a file
// that changed in between), `failAt` makes reads fail from that offset.
class MemorySource : public encode::EntrySource {
 public:
  // The default failAt of SIZE_MAX means reads never fail.
  explicit MemorySource(std::string data, std::string later = "", size_t failAt = SIZE_MAX)
      : data_(std::move(data)), later_(std::move(later)), failAt_(failAt) {}
  bool rewind() override {
    // The first rewind keeps data; each later one switches to `later` if that is non-empty, which
    // stands for a file that changed between passes.
    if (passes_++ > 0 && !later_.empty()) data_ = later_;
    offset_ = 0;
    // A rewind clears an earlier read failure, so each pass starts clean.
    failed_ = false;
    return true;
  }
  size_t read(uint8_t* buffer, size_t size) override {
    // Once offset reaches failAt, every read reports failure and returns 0.
    if (offset_ >= failAt_) {
      failed_ = true;
      return 0;
    }
    // Capping at failAt − offset makes reads stop exactly at failAt, so the next read fails. With
    // failAt 30000, the bytes before 30000 are delivered in full.
    const size_t n = std::min({size, data_.size() - offset_, failAt_ - offset_});
    std::copy(data_.begin() + static_cast<std::ptrdiff_t>(offset_),
              data_.begin() + static_cast<std::ptrdiff_t>(offset_ + n), buffer);
    offset_ += n;
    return n;
  }
  bool failed() const override { return failed_; }

 private:
  std::string data_, later_;
  size_t failAt_;
  size_t offset_ = 0;
  int passes_ = 0;
  bool failed_ = false;
};

TEST(EncodeArchive, Level2HeadersReadBackAsWritten) {
  struct Case {
    const char* name;
    std::string path;  // Shift_JIS
    bool directory;
    std::string expectPath;
  };
  // Size bytes: 256 is 0x0100 (low byte 0), 276 is 0x0114 (low byte 20, below 21), 262 is 0x0106.
  // The longest path is 100 + 1 + 158 = 259 bytes.
  const Case cases[] = {
      {"plain name", "readme.txt", false, "readme.txt"},
      {"two folder levels", "docs/sub/nested.txt", false, "docs/sub/nested.txt"},
      {"directory entry", "docs/sub", true, "docs/sub/"},
      {"Shift_JIS with 0x5C second bytes", "\x83\x5C\x83\x74\x83\x67/\x95\x5C.txt", false,
       "\x83\x5C\x83\x74\x83\x67/\x95\x5C.txt"},
      // 26 base bytes + 5 (header CRC) + 7 (Unix time) + 3 + name: a low size byte of 0 would
      // read as the end mark, one below 21 would hide the level byte.
      {"header of 256 bytes", std::string(215, 'n'), false, std::string(215, 'n')},
      {"header of 262 bytes", std::string(114, 'd') + "/" + std::string(103, 'n'), false,
       std::string(114, 'd') + "/" + std::string(103, 'n')},
      {"header of 276 bytes", std::string(235, 'n'), false, std::string(235, 'n')},
      {"longest path", std::string(100, 'd') + "/" + std::string(158, 'f'), false,
       std::string(100, 'd') + "/" + std::string(158, 'f')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* method = c.directory ? "-lhd-" : "-lh7-";
    // A directory gets 0 for the packed size, original size and CRC; a file gets 3, 9 and 0xBEEF.
    std::vector<uint8_t> h = encode::buildLevel2Header(method, c.directory ? 0 : 3, c.directory ? 0 : 9, 1700000123,
                                                       c.directory, c.directory ? 0 : 0xBEEF, c.path);
    ASSERT_GE(h.size(), 26u);
    EXPECT_GE(h[0], 21) << "the first size byte must not end the archive or hide the level byte";
    // The first two bytes hold the whole header size, little-endian.
    EXPECT_EQ(h[0] | (h[1] << 8), static_cast<int>(h.size()));
    // The header CRC: CRC-16 of the whole header with its own field zero.
    ASSERT_EQ(h[26], 0x00);
    const uint16_t stored = static_cast<uint16_t>(h[27] | (h[28] << 8));
    std::vector<uint8_t> zeroed = h;
    // The CRC is taken over the full header with bytes 27–28 zeroed, starting from 0.
    zeroed[27] = zeroed[28] = 0;
    EXPECT_EQ(stored, updateCrc(0, zeroed.data(), zeroed.size()));

    std::string archive(h.begin(), h.end());
    // "PKD" is the 3 packed bytes the file header declares; a directory declares none. A second
    // entry and a 0 end mark follow.
    if (!c.directory) archive += "PKD";
    RawEntry next;
    next.name = "next";
    archive += buildEntry(next) + std::string(1, '\0');
    const MemoryFile file(archive);
    SfxSession session;
    session.archiveFile = file.get();
    EntryHeader e;
    EntryWalk steps;
    uint8_t buffer[kMaxHeaderLength];
    const WalkInput input{session.archiveFile, buffer};
    ASSERT_TRUE(nextEntry(input, steps, e));
    EXPECT_STREQ(e.methodId, method);
    EXPECT_EQ(e.level, 2);
    EXPECT_EQ(std::string(e.path), c.expectPath);
    EXPECT_FALSE(e.pathTooLong);
    EXPECT_EQ(e.modifiedTime, 1700000123);
    // The time is also in its extended header, which wins over the base
    // header's field.
    std::vector<uint8_t> otherBase = h;
    // Altering the base header's time byte must not change the result, since the extended header's
    // time wins.
    otherBase[kTimeStampAt] ^= 0x5A;
    EntryHeader fromExtended;
    uint32_t length = 0;
    ASSERT_EQ(parseEntryHeader(otherBase.data(), otherBase.size(), fromExtended, length), HeaderStatus::Entry);
    EXPECT_EQ(fromExtended.modifiedTime, 1700000123);
    EXPECT_EQ(e.osId, 'M');
    EXPECT_TRUE(e.hasCrc);
    EXPECT_EQ(e.attribute, c.directory ? 0x10 : 0x20);
    EXPECT_EQ(e.packedSize, c.directory ? 0u : 3u);
    EXPECT_EQ(e.originalSize, c.directory ? 0u : 9u);
    EXPECT_EQ(e.crc, c.directory ? 0 : 0xBEEF);
    // After reading a header, the file sits just past it, at the start of the packed data.
    EXPECT_EQ(ftell(session.archiveFile), static_cast<long>(h.size()));
    // Reaching "next" shows that the walk skips the 3 packed bytes of the first entry.
    ASSERT_TRUE(nextEntry(input, steps, e));
    EXPECT_STREQ(e.path, "next");
    session.archiveFile = nullptr;  // the MemoryFile closes it
  }
}

TEST(EncodeArchive, EntryPathsThatCanBeStored) {
  struct Case {
    std::string path;
    bool directory;
    bool fits;
  };
  // Files allow up to 259 bytes and directories up to 258, which read back as 259 with the
  // trailing "/". The literal "a\xFF" "b" is split so that the hex escape does not swallow the
  // 'b'.
  const Case cases[] = {
      {"a", false, true},
      {"a/b/c.txt", false, true},
      {"\x95\x5C/\x83\x5C.txt", false, true},  // 0x5C as a second byte is no separator
      {std::string(259, 'x'), false, true},
      {std::string(260, 'x'), false, false},
      {std::string(258, 'x'), true, true},  // read back with a trailing "/"
      {std::string(259, 'x'), true, false},
      {"", false, false},
      {"a//b", false, false},
      {"/a", false, false},
      {"a/", false, false},
      {"./a", false, false},
      {"a/../b", false, false},
      {"..", true, false},
      {"a\\b", false, false},  // would read back as two levels
      {"a\xFF" "b", false, false},
  };
  for (const Case& c : cases) {
    // On failure it prints the path with its size.
    EXPECT_EQ(encode::entryPathFits(c.path, c.directory), c.fits) << c.path.size() << " bytes: " << c.path;
  }
}

TEST(EncodeArchive, EntriesDecodeAndIncompressibleOnesAreStored) {
  const std::string text = textLike(150000, 31);
  const std::string noise = randomBytes(70000, 32);
  struct Item {
    std::string path;
    bool directory;
    std::string data;
    const char* expectMethod;  // for -lh7-
  };
  const std::vector<Item> items = {
      {"d", true, "", "-lhd-"},
      {"d/text.txt", false, text, "-lh7-"},
      {"d/empty", false, "", "-lh0-"},
      {"d/one", false, "1", "-lh0-"},
      {"d/noise.bin", false, noise, "-lh0-"},  // the last entry: its packed copy is cut off
  };
  // With Lh0, every file is written stored.
  for (encode::Method method : {encode::Method::Lh5, encode::Method::Lh7, encode::Method::Lh0}) {
    SCOPED_TRACE(encode::methodId(method));
    TempDir dir;
    const std::string path = dir.file("a.lzh");
    FILE* f = fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    encode::ArchiveWriter writer(f, method);
    for (const Item& item : items) {
      if (item.directory) {
        ASSERT_TRUE(writer.addDirectory(item.path, 1600000000));
        continue;
      }
      MemorySource source(item.data);
      encode::EntryResult r;
      ASSERT_TRUE(writer.addFile(item.path, 1600000001, source, {}, &r)) << writer.error();
      EXPECT_EQ(r.originalSize, item.data.size());
      EXPECT_EQ(r.crc, crc16(item.data));
      // An entry is stored exactly when its packed size equals its original size; an empty file is
      // stored with 0 == 0.
      EXPECT_EQ(r.method == encode::Method::Lh0, r.packedSize == r.originalSize);
      // The packed size never exceeds the original size.
      EXPECT_LT(r.packedSize, item.data.size() + 1);
    }
    ASSERT_TRUE(writer.finish()) << writer.error();
    fclose(f);

    bool clean = false;
    const std::vector<DecodedEntry> read = decodeArchive(path, &clean);
    // clean is set when the file ends right after the end mark.
    EXPECT_TRUE(clean) << "the archive does not end right after its end mark";
    ASSERT_EQ(read.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(items[i].path);
      // The writer's method replaces the "-lh7-" expectations; the -lhd- and -lh0- expectations
      // stay fixed, and under Lh0 every file is expected as -lh0-.
      const std::string expectMethod =
          method == encode::Method::Lh0 && !items[i].directory
              ? "-lh0-"
              : (std::string(items[i].expectMethod) == "-lh7-" ? encode::methodId(method) : items[i].expectMethod);
      EXPECT_EQ(std::string(read[i].header.methodId), expectMethod);
      EXPECT_EQ(std::string(read[i].header.path), items[i].path + (items[i].directory ? "/" : ""));
      EXPECT_EQ(read[i].header.modifiedTime, items[i].directory ? 1600000000 : 1600000001);
      EXPECT_FALSE(read[i].failed);
      if (!items[i].directory) {
        // The CRC of the decoded bytes must match the one written in the header.
        EXPECT_EQ(read[i].crc, read[i].header.crc);
      }
      EXPECT_TRUE(read[i].bytes == items[i].data);
    }
  }
}

TEST(EncodeArchive, ArchiveBehindAPrefixIsTheSameArchive) {
  TempDir dir;
  const std::string text = textLike(90000, 41);
  // The prefix is written first, and the writer then appends at the file's current position.
  auto write = [&](const std::string& path, const std::string& prefix) {
    FILE* f = fopen(path.c_str(), "w+b");
    fwrite(prefix.data(), 1, prefix.size(), f);
    encode::ArchiveWriter writer(f, encode::Method::Lh6);
    MemorySource a(text), b(randomBytes(5000, 42));
    EXPECT_TRUE(writer.addFile("a.txt", 1, a));
    EXPECT_TRUE(writer.addFile("b.bin", 2, b));
    EXPECT_TRUE(writer.finish());
    fclose(f);
    return readFile(path);
  };
  const std::string plain = write(dir.file("plain.lzh"), "");
  const std::string prefix(32768, 'S');
  const std::string behind = write(dir.file("behind.exe"), prefix);
  // The archive behind 32 KiB of 'S' bytes must be byte-identical to the plain one, so nothing in
  // it depends on where it starts.
  EXPECT_TRUE(behind == prefix + plain);
}

TEST(EncodeArchive, InputProblemsAreReportedAsSuch) {
  struct Case {
    const char* name;
    MemorySource source;
    const char* expectError;
  };
  const std::string noise = randomBytes(20000, 51);
  std::string changed = noise;
  // Flipping one bit at offset 100 makes the second pass differ from the first.
  changed[100] ^= 1;
  // The array is not const because each source is read, and so changed, by addFile.
  Case cases[] = {
      {"a file that changes between the packed and the stored pass", MemorySource(noise, changed), "changed"},
      {"a read error", MemorySource(textLike(50000, 52), "", 30000), "read error"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FILE* f = fopen(dir.file("a.lzh").c_str(), "w+b");
    encode::ArchiveWriter writer(f, encode::Method::Lh5);
    // Noise does not compress, so according to the case name the writer reads again for a stored
    // copy, and the second rewind yields `changed`. The other source fails at 30000 of its 50000
    // bytes.
    EXPECT_FALSE(writer.addFile("x", 0, c.source));
    EXPECT_TRUE(writer.inputError());
    EXPECT_NE(writer.error().find(c.expectError), std::string::npos) << writer.error();
    // After an input error, finish also fails.
    EXPECT_FALSE(writer.finish());
    fclose(f);
  }
}

}  // namespace
}  // namespace tovi::test
