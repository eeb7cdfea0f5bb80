// Small helpers shared by the unit tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sfx/session.h"

namespace tovi::test {

// A fresh temporary directory, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tovi-test-XXXXXX";
    const char* made = mkdtemp(tmpl);
    path_ = made ? made : "/tmp";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A session reading a plain archive from `path`, closed at the end.
struct OpenArchive {
  SfxSession session;
  explicit OpenArchive(const std::string& path, long configOffset = -1) {
    ok = openSfxFile(session, path.c_str(), configOffset);
  }
  ~OpenArchive() { destroySession(session); }
  bool ok = false;
};

}  // namespace tovi::test
