// tovisfx: builds self-extracting archives and lists, tests and extracts
// LZH archives and SFX files.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "tool.h"

namespace {

// Goes to stderr when no command is given and to stdout for --help.
const char kUsage[] =
    "usage: tovisfx COMMAND [OPTIONS] FILE...\n"
    "commands:\n"
    "  list [--json] [--offset N] FILE          list the entries of an archive or SFX file\n"
    "  test [--offset N] FILE                   check every entry's CRC without writing\n"
    "  extract [-C DIR] [--offset N] [--raw-names] [--overwrite P] FILE\n"
    "                                           extract into DIR (default: here)\n"
    "  make OUT.exe (--archive A.lzh | PATH...) [options]\n"
    "                                           build a self-extracting file\n"
    "  pack OUT.lzh [--method M] PATH...        write a plain LZH archive\n"
    "run 'tovisfx COMMAND --help' for a command's options\n";

}  // namespace

int main(int argc, char** argv) {
  tovi::platform::prepareToolProcess();
  // No arguments is a usage error with status kUsage, while an explicit --help succeeds.
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? tovi::tool::kUsage : tovi::tool::kOk;
  }
  struct Command {
    const char* name;
    int (*run)(int, char**);
  };
  // Names are matched exactly, in table order.
  static const Command kCommands[] = {
      {"list", tovi::tool::cmdList},       {"test", tovi::tool::cmdTest}, {"extract", tovi::tool::cmdExtract},
      {"make", tovi::tool::cmdMake},       {"pack", tovi::tool::cmdPack},
  };
  for (const Command& c : kCommands) {
    // The command sees its own name as argv[0], so its parser starts at 1: "tovisfx test a.lzh"
    // runs cmdTest with argc 2 and argv {"test", "a.lzh"}.
    if (strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  }
  fprintf(stderr, "tovisfx: unknown command '%s'\n%s", argv[1], kUsage);
  return tovi::tool::kUsage;
}
