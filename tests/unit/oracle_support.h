// Helpers of the tests against the reference encoder: deterministic inputs
// and the archives the encoder makes of them, made once and cached.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "lzh_builder.h"

namespace tovi::test {

// xorshift64*: the same bytes on every machine.
struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return static_cast<uint32_t>((s * 0x2545F4914F6CDD1DULL) >> 32);
  }
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

// Appends `length` bytes copied from `distance` + 1 bytes back (overlapping
// as an LZ copy does); the distance is cut to the start of `out`.
inline void copyBack(std::string& out, uint32_t distance, uint32_t length) {
  if (out.empty()) return;
  if (distance >= out.size()) distance = static_cast<uint32_t>(out.size() - 1);
  const size_t from = out.size() - distance - 1;
  for (uint32_t i = 0; i < length; ++i) out += out[from + i];
}

// Why the last oracleArchives() returned "": the encoder's own message, which
// names the Debian package to install when a tool is missing.
inline std::string& oracleError() {
  static std::string error;
  return error;
}

// Archives that the reference encoder makes of `files` (path relative to the
// work directory → bytes): `script` runs in a directory that holds the files,
// and what it leaves there is the result. Made once and kept beside the test
// program ($TOVI_TEST_CACHE instead when set), in `name`-<hash of the files
// and the script>; built aside and renamed into place, so that tests running
// side by side never see half of it. Returns the directory, or "" when the
// encoder failed (see oracleError()).
inline std::string oracleArchives(const std::string& name, const std::map<std::string, std::string>& files,
                                  const std::string& script) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  auto mix = [&](const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    h = (h ^ 0xFF) * 1099511628211ULL;
  };
  for (const auto& [path, data] : files) {
    mix(path);
    mix(data);
  }
  mix(script);
  std::string base;
  if (const char* env = getenv("TOVI_TEST_CACHE")) {
    base = env;
  } else {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    base = n > 0 ? std::string(self, static_cast<size_t>(n)) : "./x";
    base.erase(base.rfind('/'));
  }
  char key[32];
  snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(h));
  const std::string cache = base + "/" + name + "-" + key;
  if (access((cache + "/done").c_str(), F_OK) == 0) return cache;
  std::string work = base + "/" + name + "-tmp-XXXXXX";
  if (!mkdtemp(work.data())) {
    oracleError() = "cannot make a work directory beside " + base;
    return "";
  }
  const std::string removeWork = "rm -rf '" + work + "'";
  bool written = true;
  for (const auto& [path, data] : files) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      const std::string dir = work + "/" + path.substr(0, slash);
      written = written && system(("mkdir -p '" + dir + "'").c_str()) == 0;
    }
    written = written && writeFile(work + "/" + path, data);
  }
  // The encoder compiles itself into the build tree; its messages are kept.
  const std::string errors = work + "/errors.txt";
  const std::string command = "cd '" + work + "' && export TOVI_REF_BUILD='" TOVI_REF_BUILD "' && { " + script +
                              "; } 2>'" + errors + "'";
  if (!written || system(command.c_str()) != 0) {
    oracleError() = "the reference encoder " TOVI_ORACLE " failed: " + readFile(errors);
    if (system(removeWork.c_str()) != 0) {
    }
    return "";
  }
  writeFile(work + "/done", "");
  // A test beside us may have put its copy in place first: then ours goes.
  if (rename(work.c_str(), cache.c_str()) != 0 && system(removeWork.c_str()) != 0) {
  }
  return access((cache + "/done").c_str(), F_OK) == 0 ? cache : "";
}

}  // namespace tovi::test
