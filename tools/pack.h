// Packing files and folders into an LZH archive with our encoder: shared by
// `tovisfx pack` (a plain archive) and the folder form of `tovisfx make`
// (the archive behind a stub and its configuration block).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "encode/encoder.h"

namespace tovi::tool {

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
  bool progress = false;  // a progress bar on stderr
  encode::Tuning tuning = encode::tuningForLevel(kNormalLevel);
  int threads = 0;  // 0: one per processor
};

// "lh0", "lh5", "lh6", "lh7" (also written "-lh5-").
bool parseMethod(const char* text, encode::Method& method);
// --level and --threads, shared by pack and make: takes the option at
// argv[i] (moving i past its value) into options and returns true, or
// returns false when argv[i] is neither. A bad value sets `bad` to the
// usage message.
bool parsePackOption(int argc, char** argv, int& i, PackOptions& options, const char*& bad);
// Their lines of the usage texts.
extern const char kPackOptionsUsage[];
// Whether stderr is a terminal (the progress bar's place).
bool progressWanted();

// Walks the paths: a folder becomes a directory entry followed by its
// contents (recursively, by name), a file one entry; names are the paths as
// given, relative (a leading "/" or "../" is dropped, like tar does).
// `outputs` are files never to pack (the archive being written). Prints the
// problem and returns kUsage for a name that is not UTF-8 or that is too
// long for an entry, a ".." inside a path, a file or folder that
// cannot be read, or a file too large for an entry; kOk otherwise.
// Symbolic links are skipped with a notice unless `followLinks`; followed,
// a link that leads nowhere or back into a folder being packed is skipped
// with a notice. Neither ends the pack.
int planPack(const std::vector<std::string>& paths, const std::vector<std::string>& outputs, PackPlan& plan,
             bool followLinks = false);

// Writes the archive at the current position of `file` (open for reading
// and writing) up to and including its end mark. kOk; kUsage when an input
// could not be read (or changed while being read); kFailed when the output
// could not be written.
int writeArchive(FILE* file, const PackPlan& plan, const PackOptions& options);

// Makes `outPath` through a temporary file beside it (exclusive, unique,
// removed on failure and on SIGINT, SIGTERM, SIGHUP): `prefix` (may be
// empty) writes what goes before the archive, then the archive follows and
// the file is renamed into place. On any failure nothing is left behind and
// an existing `outPath` stays as it was. Returns a tool status.
int writePackedFile(const std::string& outPath, const std::function<bool(FILE*)>& prefix, const PackPlan& plan,
                    const PackOptions& options);

}  // namespace tovi::tool
