// Packing through its own interface: the plan of a tree, what the caller is
// told (messages and progress, never the terminal), and the archive written
// from the plan, the same on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "test_support.h"

namespace tovi::test {
namespace {

namespace fs = std::filesystem;

// Collects what the packer reports, so the tests can check it goes to the caller. `done` keeps
// every progress value in the order received. `total` keeps only the last total given.
struct Recorder : pack::PackReporter {
  std::vector<std::string> messages;
  std::vector<uint64_t> done;
  uint64_t total = 0;
  void message(const std::string& text) override { messages.push_back(text); }
  void progress(uint64_t d, uint64_t t, const pack::PackItem&) override {
    done.push_back(d);
    total = t;
  }
};

// Runs in `dir` for its lifetime, so that the paths given are relative.
class InDirectory {
 public:
  // `previous_` is taken before the directory changes, so the destructor returns to it even when
  // an assertion leaves the test early. Copying is deleted so that no two objects restore the
  // directory.
  explicit InDirectory(const std::string& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(previous_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path previous_;
};

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Text that compresses, different in each file.
std::string text(size_t size, unsigned seed) {
  std::string s;
  // Each step advances `i` by a linear congruential rule. With only 997 distinct words, the text
  // repeats and compresses, and each seed yields different text; seed 1 begins "word1 ". The loop
  // may overshoot `size`, so `resize` trims the last word.
  for (unsigned i = seed; s.size() < size; i = i * 1103515245u + 12345u) s += "word" + std::to_string(i % 997) + " ";
  s.resize(size);
  return s;
}

std::string packToBytes(const pack::PackPlan& plan, int threads, Recorder& recorder) {
  pack::PackOptions options;
  // The level is fixed, so the thread count is the only thing that differs between runs.
  options.tuning = encode::tuningForLevel(1);
  options.threads = threads;
  FILE* f = tmpfile();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
  // void. The bytes are returned even when the status is wrong.
  EXPECT_EQ(pack::writeArchive(f, plan, options, recorder), pack::PackStatus::Ok);
  std::string bytes = readBack(f);
  fclose(f);
  return bytes;
}

TEST(Pack, PlanListsFoldersBeforeTheirContentsByNameAndSkipsLinksWithANotice) {
  TempDir dir;
  InDirectory here(dir.path());
  fs::create_directories("tree/b/empty");
  writeFile("tree/c.txt", "c");
  writeFile("tree/b/a.txt", "ab");
  writeFile("tree/a.txt", "aaa");
  // The link target is relative to the link, so it names `tree/c.txt`, which is one byte long.
  fs::create_symlink("c.txt", "tree/link");
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "links followed" : "links skipped");
    Recorder recorder;
    pack::PackPlan plan;
    ASSERT_EQ(pack::planPack({"tree"}, {}, plan, recorder, follow), pack::PackStatus::Ok);
    std::vector<std::string> names;
    // Folders get a trailing slash, so the order shows each folder before its contents. Siblings
    // are sorted by name: `a.txt`, `b/`, `c.txt`.
    for (const pack::PackItem& item : plan.items) names.push_back(item.entryPath + (item.directory ? "/" : ""));
    std::vector<std::string> expected = {"tree/", "tree/a.txt", "tree/b/", "tree/b/a.txt", "tree/b/empty/", "tree/c.txt"};
    if (follow) expected.push_back("tree/link");
    EXPECT_EQ(names, expected);
    // 3 (`a.txt`) + 2 (`b/a.txt`) + 1 (`c.txt`) = 6 bytes. Following the link adds `c.txt`'s byte
    // again, giving 7.
    EXPECT_EQ(plan.totalBytes, follow ? 7u : 6u);
    if (follow) {
      EXPECT_TRUE(recorder.messages.empty());
    } else {
      ASSERT_EQ(recorder.messages.size(), 1u);
      EXPECT_NE(recorder.messages[0].find("tree/link is a link; skipped"), std::string::npos) << recorder.messages[0];
    }
  }
}

TEST(Pack, BadInputIsReportedToTheCaller) {
  TempDir dir;
  InDirectory here(dir.path());
  fs::create_directories("tree");
  // path given | what the message says
  const struct {
    const char* given;
    const char* message;
  } kCases[] = {
      {"tree/../tree", "a path with \"..\" after a name cannot be stored"},
      {"missing", "cannot read missing"},
      {"tree/\x1b[31m", "cannot read tree/\x1b[31m"},  // escaping is the caller's
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.given);
    Recorder recorder;
    pack::PackPlan plan;
    // Each case must fail as BadInput and produce exactly one message containing the expected
    // text.
    EXPECT_EQ(pack::planPack({c.given}, {}, plan, recorder), pack::PackStatus::BadInput);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_NE(recorder.messages[0].find(c.message), std::string::npos) << recorder.messages[0];
  }
}

TEST(Pack, ArchiveIsTheSameOnAnyNumberOfThreadsAndProgressReachesTheTotal) {
  TempDir dir;
  InDirectory here(dir.path());
  fs::create_directories("tree/small");
  // 2,500,000 bytes is large enough to span several segments, so threads have parallel work within
  // one file.
  writeFile("tree/large.txt", text(2500000, 1));  // several segments
  for (unsigned i = 0; i < 5; ++i) writeFile("tree/small/" + std::to_string(i) + ".txt", text(3000 + i * 700, i + 2));
  Recorder planned;
  pack::PackPlan plan;
  ASSERT_EQ(pack::planPack({"tree"}, {}, plan, planned), pack::PackStatus::Ok);

  Recorder one;
  const std::string reference = packToBytes(plan, 1, one);
  for (const int threads : {2, 4}) {
    SCOPED_TRACE(threads);
    Recorder several;
    // The archive from 2 and 4 threads must match the one-thread archive byte for byte.
    EXPECT_EQ(packToBytes(plan, threads, several), reference);
    ASSERT_FALSE(several.done.empty());
    // `is_sorted` allows repeated values but not a step back. The last value must equal the
    // planned total.
    EXPECT_TRUE(std::is_sorted(several.done.begin(), several.done.end()));
    EXPECT_EQ(several.done.back(), plan.totalBytes);
    EXPECT_EQ(several.total, plan.totalBytes);
    EXPECT_TRUE(several.messages.empty());
  }

  const std::string path = dir.file("tree.lzh");
  writeFile(path, reference);
  bool clean = false;
  const std::vector<DecodedEntry> entries = decodeArchive(path, &clean);
  EXPECT_TRUE(clean);
  // The archive holds one entry per plan item, in plan order, so index `i` pairs each entry with
  // its source. Directory entries have no bytes to compare.
  ASSERT_EQ(entries.size(), plan.items.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(plan.items[i].entryPath);
    if (plan.items[i].directory) continue;
    std::ifstream in(plan.items[i].source, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(entries[i].result, DecodeResult::Ok);
    EXPECT_EQ(entries[i].bytes, original);
  }
}

}  // namespace
}  // namespace tovi::test
