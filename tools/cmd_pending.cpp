// Commands that are still being built report so plainly.
#include <cstdio>

#include "tool.h"

namespace tovi::tool {

static int notYet(const char* name) {
  fprintf(stderr, "tovisfx: '%s' is not available in this build yet\n", name);
  return kUsage;
}

int cmdPack(int, char**) { return notYet("pack"); }

}  // namespace tovi::tool
