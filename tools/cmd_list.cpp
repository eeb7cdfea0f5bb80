// tovisfx list: the configuration block and the entries of an archive.
#include <cstdio>
#include <cstring>

#include "archive/header.h"
#include "sfx/listing.h"
#include "decode/decode.h"
#include "platform/platform.h"
#include "tool.h"

namespace tovi::tool {
namespace {

const char kListUsage[] = "usage: tovisfx list [--json] [--offset N] FILE";

}  // namespace

int cmdList(int argc, char** argv) {
  bool json = false;
  ArchiveArgs args;
  const int parsed = parseArchiveArgs(argc, argv, kListUsage, args, [&](int& i) {
    if (strcmp(argv[i], "--json") != 0) return Option::NotOwn;
    json = true;
    return Option::Taken;
  });
  if (parsed >= 0) return parsed;
  const char* file = args.file;

  StderrHost host;
  SfxSession session;
  session.host = &host;
  bool isSfx = false;
  int64_t foreignStart = -1;
  if (!openArchive(session, file, args.offset, &isSfx, &foreignStart)) {
    destroySession(session);
    return kFailed;
  }
  // Where the walk starts: behind the configuration block, at the start of
  // a plain archive, or where the search found another maker's archive
  // (which has no configuration of ours, so its line comes first).
  uint64_t archiveStart = 0;
  platform::tellFile(session.archiveFile, archiveStart);
  if (foreignStart >= 0 && !json) {
    printf("Archive at offset %lld (no configuration block of ours)\n\n", static_cast<long long>(foreignStart));
  }
  Listing listing{standardOutput, json ? ListMode::Json : ListMode::Text};
  beginListing(listing, session, isSfx, archiveStart);
  unsigned count = 0;
  const bool ok = walkEntries(session, file, [&](const EntryHeader& h) {
    if (!listEntry(listing, session, h)) {
      fprintf(stderr, "tovisfx: %s: %s: damaged: %llu packed bytes cannot hold %llu bytes by %s\n", file,
              shownName(h.path).c_str(), static_cast<unsigned long long>(h.packedSize),
              static_cast<unsigned long long>(h.originalSize), shownName(h.methodId).c_str());
    }
  }, count);
  const bool clean = endListing(listing, ok);
  destroySession(session);
  return clean ? kOk : kFailed;
}

}  // namespace tovi::tool
