// tovisfx test: decodes every entry without writing anything and checks its
// CRC-16.
#include <cstdio>

#include "sfx/listing.h"
#include "decode/decode.h"
#include "tool.h"

namespace tovi::tool {
namespace {

const char kTestUsage[] = "usage: tovisfx test [--offset N] FILE";

}  // namespace

// parseArchiveArgs returns -1 to go on, or else the status to return at once (kOk after --help).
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

  Listing listing{standardOutput, ListMode::Test};
  unsigned count = 0;
  // walkOk is false when the walk stops before the end mark; endListing combines it with each
  // entry's result, so either makes the exit kFailed.
  const bool walkOk =
      walkEntries(session, args.file, [&](const EntryHeader& h) { listEntry(listing, session, h); }, count);
  const bool clean = endListing(listing, walkOk);
  destroyDecodeContext(session.decoder);
  // The decoder is set to null after being freed, so the session no longer holds it when
  // destroyed.
  session.decoder = nullptr;
  destroySession(session);
  return clean ? kOk : kFailed;
}

}  // namespace tovi::tool
