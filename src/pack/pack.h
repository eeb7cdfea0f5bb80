// Packing files and folders into an LZH archive with our encoder: the walk
// of the given paths into a plan, then the archive written from it, a large
// file cut into segments packed side by side and runs of small files packed
// side by side on every processor (the same bytes on any number of threads).
// The tool's `pack` (a plain archive) and the folder form of `make` (the
// archive behind a stub and its configuration block) call it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "encode/encoder.h"

namespace tovi::pack {

constexpr int kNormalLevel = 6;

struct PackItem {
  std::filesystem::path source;  // the local file or folder
  std::string entryPath;  // archive bytes (base/text.h), "/" between levels, no trailing "/"
  bool directory = false;
  uint32_t mtime = 0;     // seconds since 1970, UTC
  uint64_t size = 0;      // when the inputs were walked
};

struct PackPlan {
  std::vector<PackItem> items;  // directories before their contents, names sorted
  uint64_t totalBytes = 0;
};

struct PackOptions {
  encode::Method method = encode::Method::Lh7;
  encode::Tuning tuning = encode::tuningForLevel(kNormalLevel);
  int threads = 0;  // 0: one per processor
  // The largest output file taken; a larger one is removed, with
  // `sizeLimitReason` in the message.
  uint64_t sizeLimit = UINT64_MAX;
  const char* sizeLimitReason = "";
};

enum class PackStatus {
  Ok,
  BadInput,     // a name, a path or an input file (read, or changed while read)
  WriteFailed,  // the output
};

// What a pack tells its caller as it goes.
class PackReporter {
 public:
  virtual ~PackReporter() = default;
  // A notice or a problem, one line of UTF-8 (names as they are, unescaped).
  virtual void message(const std::string& text) = 0;
  // `done` of the plan's `total` bytes are packed; `item` is being packed.
  virtual void progress(uint64_t done, uint64_t total, const PackItem& item) {
    (void)done;
    (void)total;
    (void)item;
  }
};

// Walks the paths: a folder becomes a directory entry followed by its
// contents (recursively, by name), a file one entry; names are the paths as
// given, relative (a leading "/" or "../" is dropped, like tar does).
// `outputs` are files never to pack (the archive being written). Reports the
// problem and returns BadInput for a name that is not UTF-8 or that is too
// long for an entry, a ".." inside a path, a file or folder that cannot be
// read, or a file too large for an entry; Ok otherwise. Symbolic links are
// skipped with a notice unless `followLinks`; followed, a link that leads
// nowhere or back into a folder being packed is skipped with a notice.
// Neither ends the pack.
PackStatus planPack(const std::vector<std::string>& paths, const std::vector<std::string>& outputs, PackPlan& plan,
                    PackReporter& reporter, bool followLinks = false);

// Writes the archive at the current position of `file` (open for reading
// and writing) up to and including its end mark. BadInput when an input
// could not be read (or changed while being read); WriteFailed when the
// output could not be written.
PackStatus writeArchive(FILE* file, const PackPlan& plan, const PackOptions& options, PackReporter& reporter);

// Makes `outPath` through a temporary file beside it (exclusive, unique,
// removed on failure and on SIGINT, SIGTERM, SIGHUP): `prefix` (may be
// empty) writes what goes before the archive, then the archive follows and
// the file is renamed into place. On any failure nothing is left behind and
// an existing `outPath` stays as it was.
PackStatus writePackedFile(const std::string& outPath, const std::function<bool(FILE*)>& prefix,
                           const PackPlan& plan, const PackOptions& options, PackReporter& reporter);

}  // namespace tovi::pack
