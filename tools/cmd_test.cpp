// tovisfx test: decodes every entry without writing anything and checks its
// CRC-16.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/header.h"
#include "decode/decode.h"
#include "tool.h"

namespace tovi::tool {
namespace {

const char kTestUsage[] = "usage: tovisfx test [--offset N] FILE";

// Decodes the entry whose packed data starts at the file's position.
// Returns the line's verdict.
const char* testEntry(SfxSession& session, const EntryHeader& h) {
  const int32_t method = findMethodIndex(h.methodId);
  if (method == kLhd) return "OK";
  if (!isMethodSupported(method)) return "skipped";
  if (!entrySizesSound(method, h.packedSize, h.originalSize)) return "damaged";
  const DecodeJob job{fileSource(session.archiveFile), {}, h.originalSize, h.packedSize, method, &session.continueExtraction};
  const DecodeOutcome decoded = decodeEntryData(*session.decoder, job);
  if (h.hasCrc && decoded.crc != h.crc) return "CRC error";
  if (decoded.result != DecodeResult::Ok) return "damaged";
  return "OK";
}

}  // namespace

int cmdTest(int argc, char** argv) {
  ArchiveArgs args;
  const int parsed = parseArchiveArgs(argc, argv, kTestUsage, args);
  if (parsed >= 0) return parsed;

  StderrHost host;
  SfxSession session;
  session.host = &host;
  if (!openArchive(session, args.file, args.offset)) {
    destroySession(session);
    return kFailed;
  }
  session.decoder = createDecodeContext();
  if (!session.decoder) {
    fprintf(stderr, "tovisfx: out of memory\n");
    destroySession(session);
    return kFailed;
  }

  unsigned count = 0, good = 0, bad = 0, skipped = 0;
  const bool walkOk = walkEntries(session, args.file, [&](const EntryHeader& h) {
    const char* verdict = testEntry(session, h);
    if (strcmp(verdict, "OK") == 0) {
      ++good;
    } else if (strcmp(verdict, "skipped") == 0) {
      ++skipped;
    } else {
      ++bad;
    }
    printf("%s: %s\n", shownName(h.path).c_str(), verdict);
  }, count);
  printf("%u entries: %u OK, %u failed, %u skipped%s\n", count, good, bad, skipped,
         walkOk ? "" : " (archive damaged)");
  destroyDecodeContext(session.decoder);
  session.decoder = nullptr;
  destroySession(session);
  return walkOk && bad == 0 && skipped == 0 ? kOk : kFailed;
}

}  // namespace tovi::tool
