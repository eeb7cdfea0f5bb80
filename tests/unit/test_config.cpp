/*
 * Tests of the configuration block that sits between the program image and the archive, and of
 * finding where that block lies in a PE image. Each ConfigBlock test writes a temporary file made
 * of a prefix, a block from encodeConfigBlock and a trailing byte. It then opens that file through
 * OpenArchive at the block's offset and checks the session fields. It also checks that the archive
 * stream stands on the byte right after the block. The Layout tests build bare PE headers with
 * peHeaders and check imageFileEnd and configOffsetAfter.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "lzh_builder.h"
#include "sfx/config.h"
#include "sfx/layout.h"
#include "sfx/session.h"
#include "test_support.h"

using namespace tovi;
using namespace tovi::test;

namespace {

// Empty when getcwd fails, for instance when the directory path does not fit the 4096-byte buffer.
std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// encodeConfigBlock returns the number of bytes written, and 0 when it refuses, so a refused block
// gives an empty string; a null config gives a block that carries no fields.
std::string block(const SfxConfig* c) {
  uint8_t buf[2048];
  size_t n = encodeConfigBlock(c, buf, sizeof buf);
  return std::string(reinterpret_cast<char*>(buf), n);
}

}  // namespace

// The image is kConfigOffset bytes starting with "MZ", then a field-less block, then 0x01; the
// defaults come from the code, not from the block.
TEST(ConfigBlock, AbsentGivesDefaults) {
  TempDir dir;
  std::string image(kConfigOffset, 'Z');
  image[0] = 'M';
  image[1] = 'Z';
  ASSERT_TRUE(writeFile(dir.file("a.exe"), image + block(nullptr) + "\x01rest"));
  OpenArchive a(dir.file("a.exe"), kConfigOffset);
  ASSERT_TRUE(a.ok);
  EXPECT_FALSE(a.session.configPresent);
  EXPECT_STREQ(a.session.windowTitle, "Tovi SFX");
  EXPECT_EQ(std::string(a.session.destinationDir), cwd());
  EXPECT_EQ(fgetc(a.session.archiveFile), 1);  // the archive follows the block
}

// An empty title falls back to "Tovi SFX". A drive-letter destination is kept as it is. A relative
// one goes under "C:\Program Files" or under the current directory, depending on useProgramFiles.
// An empty one is the current directory either way. The first title is raw non-ASCII bytes that
// must come through unchanged.
TEST(ConfigBlock, FieldsAndResolution) {
  struct Case {
    const char* title;
    const char* destination;
    bool programFiles;
    std::string expectTitle, expectDestination;
  } cases[] = {
      {"\x83\x65\x83\x58\x83\x67", "D:\\Data", true, "\x83\x65\x83\x58\x83\x67", "D:\\Data"},
      {"", "App", true, "Tovi SFX", "C:\\Program Files\\App"},
      {"T", "App", false, "T", cwd() + "\\App"},
      {"T", "", true, "T", cwd()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    SfxConfig config;
    config.title = c.title;
    config.destination = c.destination;
    config.useProgramFiles = c.programFiles;
    config.shortcutTarget = "bin\\tool.exe";
    config.startMenuOption = 3;
    config.desktopOption = 1;
    config.sendToOption = 2;
    config.runAfterExtract = "readme.txt";
    config.shortcutName = "Tool Box";
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a.exe"), std::string(100, 'x') + block(&config) + "\x07"));
    OpenArchive a(dir.file("a.exe"), 100);
    ASSERT_TRUE(a.ok);
    const SfxSession& s = a.session;
    EXPECT_TRUE(s.configPresent);
    EXPECT_EQ(std::string(s.windowTitle), c.expectTitle);
    EXPECT_EQ(std::string(s.destinationDir), c.expectDestination);
    EXPECT_STREQ(s.shortcutTarget, "bin\\tool.exe");
    EXPECT_EQ(s.startMenuOption, 3);
    EXPECT_EQ(s.desktopOption, 1);
    EXPECT_EQ(s.sendToOption, 2);
    EXPECT_STREQ(s.runAfterExtract, "readme.txt");
    EXPECT_STREQ(s.shortcutName, "Tool Box");
    EXPECT_EQ(fgetc(s.archiveFile), 7);
  }
}

// A file that ends anywhere inside the block cannot start.
TEST(ConfigBlock, EndInsideBlockFails) {
  SfxConfig config;
  config.title = "Title";
  config.destination = "Dest";
  config.shortcutTarget = "t.exe";
  config.runAfterExtract = "r";
  config.shortcutName = "n";
  std::string full = block(&config);
  // Every prefix length from 0 (no block byte at all) to one byte short of the whole block must be
  // refused.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a.exe"), "MZ" + full.substr(0, cut)));
    OpenArchive a(dir.file("a.exe"), 2);
    EXPECT_FALSE(a.ok) << "cut " << cut;
  }
}

// The Program Files prefix is 17 characters, so 250 + 17 = 267 characters does not fit 259 plus
// the terminator, while 240 + 17 = 257 does.
TEST(ConfigBlock, ResolvedDestinationTooLongIsRefused) {
  char out[260];
  std::string longName(250, 'a');
  EXPECT_FALSE(resolveDestination(longName.c_str(), true, out, sizeof out));
  EXPECT_TRUE(resolveDestination(longName.c_str() + 10, true, out, sizeof out));
  // A destination with a drive letter is taken whole or not at all.
  const std::string onDrive = "D:\\" + std::string(sizeof out - 4, 'a');
  // 3 + 256 = 259 characters plus the terminator fill the 260 bytes exactly; one more character is
  // refused.
  EXPECT_TRUE(resolveDestination(onDrive.c_str(), false, out, sizeof out));
  EXPECT_EQ(std::string(out), onDrive);
  EXPECT_FALSE(resolveDestination((onDrive + "b").c_str(), false, out, sizeof out));
}

// Only "D:" into 3 bytes fits: two characters and the terminator; size 0 must write nothing at
// all.
TEST(ConfigBlock, ResolvedDestinationStaysInsideASmallBuffer) {
  // Every way of resolving, into buffers too small for any result: refused,
  // and nothing written past the given size.
  for (size_t size = 0; size < 4; ++size) {
    for (const char* destination : {"App", "D:", "D:\\x", ""}) {
      for (bool programFiles : {false, true}) {
        SCOPED_TRACE(std::string(destination) + " " + std::to_string(size) + (programFiles ? " pf" : ""));
        char out[8];
        memset(out, '#', sizeof out);
        const bool fits = resolveDestination(destination, programFiles, out, size);
        EXPECT_EQ(fits, size == 3 && std::string(destination) == "D:");
        for (size_t i = size; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << i;
      }
    }
  }
}

// A 256-character title gives length 0 even though the buffer has room for it.
TEST(ConfigBlock, EncoderRefusesLongTexts) {
  SfxConfig config;
  std::string title(256, 't');
  config.title = title.c_str();
  uint8_t buf[1024];
  EXPECT_EQ(encodeConfigBlock(&config, buf, sizeof buf), 0u);
}

namespace {

// PE headers: the PE signature at 0x80, the file header, a 224-byte optional
// header and the given sections (raw size, raw start).
std::string peHeaders(std::initializer_list<std::pair<uint32_t, uint32_t>> sections) {
  // DOS stub up to 0x80, 4-byte signature, 20-byte file header, 224-byte optional header, then 40
  // bytes per section header.
  std::string h(0x80 + 4 + 20 + 224 + 40 * sections.size(), '\0');
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
  };
  h[0] = 'M';
  h[1] = 'Z';
  // e_lfanew points to 0x80; the section count sits 2 bytes into the file header and the
  // optional-header size 16 bytes in; each section header has its raw size at offset 16 and its
  // raw start at 20.
  put(0x3C, 0x80, 4);
  put(0x80, 0x4550, 4);
  put(0x84 + 2, static_cast<uint32_t>(sections.size()), 2);
  put(0x84 + 16, 224, 2);
  size_t at = 0x84 + 20 + 224;
  for (const auto& [rawSize, rawStart] : sections) {
    put(at + 16, rawSize, 4);
    put(at + 20, rawStart, 4);
    at += 40;
  }
  return h;
}

uint32_t fileEnd(const std::string& image) {
  return imageFileEnd(reinterpret_cast<const uint8_t*>(image.data()), image.size());
}

}  // namespace

TEST(Layout, TheBlockFollowsTheLastSectionInTheFile) {
  // Zero-initialised data (no raw size) comes first in memory and takes no
  // file space; the code section, last in the file, decides.
  const std::string image = peHeaders({{0, 0}, {0x7000, 0x200}, {0x100, 0x400}});
  // The end is the largest raw start plus raw size: 0x200 + 0x7000 = 0x7200 against 0x400 + 0x100.
  // configOffsetAfter rounds up to a multiple of 512. For example, 27137 becomes 54 × 512 = 27648,
  // and 0x7200 = 57 × 512 stays as it is.
  EXPECT_EQ(fileEnd(image), 0x7200u);
  EXPECT_EQ(configOffsetAfter(0x7200), 29184u);
  EXPECT_EQ(configOffsetAfter(27137), 27648u);
  EXPECT_EQ(configOffsetAfter(0x7201), 29696u);
}

TEST(Layout, HeadersThatDoNotHoldAreNoImage) {
  const std::string good = peHeaders({{0x7000, 0x200}});
  // Cut anywhere before the end of the section table.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(fileEnd(good.substr(0, n)), 0u);
  }
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
  };
  // In the last case the section's raw start becomes 0xFFFF9001; adding its raw size 0x7000 gives
  // 0x100000001, which does not fit 32 bits.
  const Case cases[] = {
      {"no MZ", 0, "ZM"},
      {"PE signature elsewhere", 0x3C, std::string("\x40\0\0\0", 4)},
      {"PE offset past the end", 0x3C, std::string("\xff\xff\xff\x7f", 4)},
      {"more sections than the headers hold", 0x86, std::string("\xff\xff", 2)},
      {"no sections", 0x86, std::string("\0\0", 2)},
      {"optional header past the end", 0x94, std::string("\xff\xff", 2)},
      {"section data ending past 4 GiB", 0x84 + 20 + 224 + 20, std::string("\x01\x90\xff\xff", 4)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string bad = good;
    bad.replace(k.at, k.bytes.size(), k.bytes);
    EXPECT_EQ(fileEnd(bad), 0u);
  }
}

// The overwrite policy rides in the block's first byte: blocks without one
// keep their old bytes, and every first byte an older builder may have
// written still reads as it did.
TEST(ConfigBlock, OverwritePolicyInTheFirstByte) {
  // The low bit of the first byte says whether fields follow (0x00 or 0x01 for Always); 0xA2/0xA3
  // and 0xA4/0xA5 carry Skip and Newer.
  struct Case {
    bool fields;
    Overwrite policy;
    uint8_t first;
  } cases[] = {
      {false, Overwrite::Always, 0x00}, {true, Overwrite::Always, 0x01}, {false, Overwrite::Skip, 0xA2},
      {true, Overwrite::Skip, 0xA3},    {false, Overwrite::Newer, 0xA4}, {true, Overwrite::Newer, 0xA5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.first));
    SfxConfig config;
    config.title = "T";
    config.overwrite = c.policy;
    uint8_t buf[64];
    const size_t n = encodeConfigBlock(c.fields ? &config : nullptr, buf, sizeof buf, c.policy);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(buf[0], c.first);
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a.exe"), "MZ" + std::string(reinterpret_cast<char*>(buf), n) + "\x07"));
    OpenArchive a(dir.file("a.exe"), 2);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.session.configPresent, c.fields);
    EXPECT_EQ(a.session.overwrite, static_cast<uint8_t>(c.policy));
    EXPECT_EQ(fgetc(a.session.archiveFile), 7);
  }
  // Present bytes outside the policy's four: fields follow, replaced always.
  const std::string rest = std::string(9, '\0') + "\x07";
  for (int first : {0x01, 0x02, 0xA0, 0xA1, 0xA6, 0xA7, 0xFF}) {
    SCOPED_TRACE(int(first));
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a.exe"), "MZ" + std::string(1, static_cast<char>(first)) + rest));
    OpenArchive a(dir.file("a.exe"), 2);
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.session.configPresent);
    EXPECT_EQ(a.session.overwrite, 0);
    EXPECT_EQ(fgetc(a.session.archiveFile), 7);
  }
}
