// tovisfx test: the verdict of each entry, the summary and the exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "lzh_builder.h"
#include "sfx/session.h"
#include "test_support.h"

namespace tovi::test {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun runTool(const std::string& args) {
  ToolRun r;
  FILE* p = popen((std::string("'") + TOVI_TOOL + "' test " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int w = pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

TEST(DecodeTool, OracleArchivesPass) {
  const ToolRun r = runTool(std::string("'") + TOVI_FIXTURES + "/oracle/lh5-l1.lzh'");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("hello.txt: OK\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt: OK\n"), std::string::npos) << r.out;  // 日本語
  EXPECT_NE(r.out.find("7 entries: 7 OK, 0 failed, 0 skipped"), std::string::npos) << r.out;
}

TEST(DecodeTool, VerdictsAndExitStatus) {
  TempDir dir;
  RawEntry good;
  good.name = "good.txt";
  good.data = "stored text";
  RawEntry bad = good;
  bad.name = "bad.txt";
  bad.crc = crc16(good.data) ^ 1;
  RawEntry unknown = good;
  unknown.name = "new.bin";
  unknown.method = "-lh9-";
  RawEntry cut = good;
  cut.name = "cut.txt";
  cut.originalSize = 100;  // the archive ends inside its data
  cut.crc = -2;
  cut.level = 0;  // a level-0 header without the CRC field
  struct Case {
    const char* name;
    std::string archive;
    int status;
    std::string expect;
  };
  const std::string whole = buildArchive({good, bad, unknown, good});
  const Case cases[] = {
      {"sound", buildArchive({good, good}), 0, "good.txt: OK\ngood.txt: OK\n2 entries: 2 OK, 0 failed, 0 skipped\n"},
      {"mixed", whole, 1,
       "good.txt: OK\nbad.txt: CRC error\nnew.bin: skipped\ngood.txt: OK\n4 entries: 2 OK, 1 failed, 1 skipped\n"},
      {"cut header", whole.substr(0, whole.size() - 20), 1,
       "good.txt: OK\nbad.txt: CRC error\nnew.bin: skipped\n3 entries: 1 OK, 1 failed, 1 skipped (archive damaged)\n"},
      {"cut data, no CRC", buildArchive({good, cut}, false), 1,
       "good.txt: OK\ncut.txt: damaged\n2 entries: 1 OK, 1 failed, 0 skipped\n"},
  };
  for (const Case& k : cases) {
    const std::string path = dir.file(std::string(k.name) + ".lzh");
    ASSERT_TRUE(writeFile(path, k.archive));
    const ToolRun r = runTool("'" + path + "'");
    EXPECT_EQ(r.status, k.status) << k.name;
    EXPECT_EQ(r.out, k.expect) << k.name;
  }
}

TEST(DecodeTool, SfxFilesAndUsage) {
  TempDir dir;
  RawEntry e;
  e.name = "in-sfx.txt";
  e.data = "payload";
  // A file that starts with "MZ": the configuration block at the offset
  // given, the archive right behind it.
  const std::string stub = "MZ" + std::string(998, '\0');
  const std::string sfx = stub + std::string(1, '\0') + buildArchive({e});
  ASSERT_TRUE(writeFile(dir.file("a.exe"), sfx));
  ToolRun r = runTool("--offset 1000 '" + dir.file("a.exe") + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "in-sfx.txt: OK\n1 entries: 1 OK, 0 failed, 0 skipped\n");

  for (const char* args : {"", "--offset", "--offset x a.lzh", "--bogus a.lzh", "a.lzh b.lzh"}) {
    EXPECT_EQ(runTool(args).status, 2) << args;
  }
  EXPECT_EQ(runTool("'" + dir.file("missing.lzh") + "'").status, 1);
}

}  // namespace
}  // namespace tovi::test
