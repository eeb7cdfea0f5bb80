// tovisfx test: decodes every entry without writing anything and checks its
// CRC-16.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/header.h"
#include "decode/decode.h"
#include "tool.h"

namespace tovi::tool {
namespace {

const char kTestUsage[] = "usage: tovisfx test [--offset N] FILE";

struct TestHost : ExtractionHost {
  void showMessage(MessageKind, const char* text) override { fprintf(stderr, "tovisfx: %s\n", text); }
};

// Decodes the entry whose packed data starts at the file's position.
// Returns the line's verdict.
const char* testEntry(SfxSession& session, const EntryHeader& h) {
  const int32_t method = findMethodIndex(h.methodId);
  if (method == kLhd) return "OK";
  if (!isMethodSupported(method)) return "skipped";
  if (method == kLh0 || method == kLz4) {
    copyStored(session, nullptr, h.originalSize, true);
  } else {
    DecodeJob job{session.archiveFile, nullptr, h.originalSize, h.packedSize, dictionaryBitsFor(method), method};
    runDecodeLoop(session, job);
  }
  if (h.hasCrc && entryCrc(session) != h.crc) return "CRC error";
  if (decodeFailed(session)) return "damaged";
  return "OK";
}

}  // namespace

int cmdTest(int argc, char** argv) {
  long offset = -1;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--offset") == 0) {
      if (++i >= argc || !parseNumber(argv[i], offset)) return usage(kTestUsage);
    } else if (strcmp(argv[i], "--help") == 0) {
      puts(kTestUsage);
      return kOk;
    } else if (argv[i][0] == '-' || file) {
      return usage(kTestUsage);
    } else {
      file = argv[i];
    }
  }
  if (!file) return usage(kTestUsage);

  TestHost host;
  SfxSession session;
  session.host = &host;
  if (!openArchive(session, file, offset)) {
    destroySession(session);
    return kFailed;
  }
  session.decoder = createDecodeContext();
  if (!session.decoder) {
    fprintf(stderr, "tovisfx: out of memory\n");
    destroySession(session);
    return kFailed;
  }

  EntryHeader h;
  HeaderStatus status = HeaderStatus::End;
  unsigned count = 0, good = 0, bad = 0, skipped = 0;
  bool walkOk = true;
  while (readEntryHeader(session, h, &status)) {
    const long dataStart = ftell(session.archiveFile);
    ++count;
    const char* verdict = testEntry(session, h);
    if (strcmp(verdict, "OK") == 0) {
      ++good;
    } else if (strcmp(verdict, "skipped") == 0) {
      ++skipped;
    } else {
      ++bad;
    }
    printf("%s: %s\n", sjisToUtf8(h.path).c_str(), verdict);
    // The next header follows the packed data; a size that would not move
    // forward or that a seek cannot reach ends the walk.
    const long long next = static_cast<long long>(dataStart) + h.packedSize;
    if (dataStart < 0 || next > LONG_MAX || fseek(session.archiveFile, static_cast<long>(next), SEEK_SET) != 0) {
      fprintf(stderr, "tovisfx: %s: entry %s runs past the reach of the file\n", file, sjisToUtf8(h.path).c_str());
      walkOk = false;
      break;
    }
  }
  if (status == HeaderStatus::Unknown) walkOk = false;
  if (status == HeaderStatus::Damaged) {
    fprintf(stderr, "tovisfx: %s: damaged header after %u entries\n", file, count);
    walkOk = false;
  }
  printf("%u entries: %u OK, %u failed, %u skipped%s\n", count, good, bad, skipped,
         walkOk ? "" : " (archive damaged)");
  destroyDecodeContext(session.decoder);
  session.decoder = nullptr;
  destroySession(session);
  return walkOk && bad == 0 && skipped == 0 ? kOk : kFailed;
}

}  // namespace tovi::tool
