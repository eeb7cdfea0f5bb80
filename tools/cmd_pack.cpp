// tovisfx pack: writes a plain LZH archive of files and folders with our
// own encoder.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "packing.h"
#include "tool.h"

namespace tovi::tool {
namespace {

// Shared --level and --threads lines are appended here; the whole text is printed for --help, for
// an unknown option and when the output or paths are missing.
const std::string kPackUsage =
    std::string("usage: tovisfx pack OUT.lzh [--method lh5|lh6|lh7|lh0] [--level L] [--threads N] [--follow-links] PATH...\n"
    "  Files and folders (recursively) are stored under the names given,\n"
    "  relative to the current directory; folders become -lhd- entries.\n"
    "  --method M   lh7 (default: 64 KiB window, the best ratio), lh6 (32 KiB),\n"
    "               lh5 (8 KiB, read by every LZH tool) or lh0 (stored).\n"
    "               A file that does not shrink is stored either way.\n"
    "  --follow-links  pack what symbolic links lead to (skipped with a notice\n"
    "               otherwise); a link that leads nowhere or in a circle is skipped.\n") +
    kPackOptionsUsage;

}  // namespace

// One pass over the arguments: options count anywhere until "--", the first other argument is the
// output and every later one a path. For example, "pack out.lzh --method lh5 docs" gives output
// out.lzh, method lh5, paths {docs}.
int cmdPack(int argc, char** argv) {
  std::string output;
  std::vector<std::string> paths;
  pack::PackOptions options;
  bool optionsDone = false;
  bool followLinks = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* bad = nullptr;
    // parsePackOption moves i past its value itself and returns true even for a bad value, so an
    // error shows only through `bad`.
    if (!optionsDone && parsePackOption(argc, argv, i, options, bad)) {
      if (bad) return usage((std::string("pack: ") + bad).c_str());
    } else if (!optionsDone && strcmp(a, "--method") == 0) {
      // The pre-increment consumes the value; a missing or unknown name ends with the usage
      // message.
      if (++i >= argc || !parseMethod(argv[i], options.method)) {
        return usage("pack: --method takes lh5, lh6, lh7 or lh0");
      }
    } else if (!optionsDone && strcmp(a, "--follow-links") == 0) {
      followLinks = true;
    } else if (!optionsDone && (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0)) {
      puts(kPackUsage.c_str());
      return kOk;
    } else if (!optionsDone && strcmp(a, "--") == 0) {
      optionsDone = true;
    } else if (!optionsDone && a[0] == '-' && a[1] != '\0') {
      return usage((std::string("pack: unknown option ") + a + "\n" + kPackUsage).c_str());
    } else if (output.empty()) {
      output = a;
    } else {
      paths.push_back(a);
    }
  }
  if (output.empty() || paths.empty()) return usage(kPackUsage.c_str());

  PackConsole console;
  pack::PackPlan plan;
  // The output is passed as the file never to pack, so the archive being written is not added to
  // itself; a planning failure returns before anything is written.
  int status = PackConsole::exitStatus(pack::planPack(paths, {output}, plan, console, followLinks));
  if (status != kOk) return status;
  status = PackConsole::exitStatus(pack::writePackedFile(output, {}, plan, options, console));
  // The bar is cleared before the summary line and before a failure status is returned.
  console.finish();
  if (status != kOk) return status;
  std::error_code ec;
  // With the error_code form a failed size query prints 0 instead of throwing.
  const auto archiveSize = std::filesystem::file_size(std::filesystem::path(output), ec);
  printf("%s: %zu entries, %llu bytes in, %llu bytes archive\n", output.c_str(), plan.items.size(),
         static_cast<unsigned long long>(plan.totalBytes), ec ? 0ull : static_cast<unsigned long long>(archiveSize));
  return kOk;
}

}  // namespace tovi::tool
