// Running the extraction in tests: a recording host, the working directory
// kept safe around a run, and snapshots of directory trees.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "archive/extract.h"
#include "archive/run.h"
#include "base/text.h"
#include "lzh_builder.h"
#include "sfx/session.h"
#include "test_support.h"

namespace tovi::test {

// Records everything the run tells its user; clears the abort flag once the
// progress reaches `abortAt`.
struct RunHost : ExtractionHost {
  SfxSession* session = nullptr;
  uint32_t abortAt = UINT32_MAX;
  std::string abortOnName;  // clears the abort flag when this entry is announced
  std::vector<std::string> names;
  std::vector<uint32_t> progress;
  std::vector<std::pair<MessageKind, std::string>> messages;
  std::vector<std::string> skipped;  // raw paths
  int finished = 0;
  bool aborted = false;
  std::mutex mutex;
  std::condition_variable done;

  void showEntryName(const char* path) override {
    names.push_back(path);
    if (!abortOnName.empty() && abortOnName == path && session) session->continueExtraction.store(0);
  }
  void setProgress(uint32_t position) override {
    progress.push_back(position);
    if (position >= abortAt && session) session->continueExtraction.store(0);
  }
  void showMessage(MessageKind kind, const char* text) override { messages.push_back({kind, text}); }
  void entrySkipped(const char* path, const char*) override { skipped.push_back(path); }
  void runFinished(bool wasAborted) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++finished;
    aborted = wasAborted;
    done.notify_all();
  }
  // Waits for the worker thread's last act (bounded, so that a lost run
  // fails the test instead of hanging it).
  bool waitFinished() {
    std::unique_lock<std::mutex> lock(mutex);
    return done.wait_for(lock, std::chrono::minutes(2), [this] { return finished > 0; });
  }
};

// The run changes the process's working directory; this puts it back.
class KeepWorkingDirectory {
 public:
  KeepWorkingDirectory() {
    char buf[4096];
    saved_ = getcwd(buf, sizeof buf) ? buf : "/";
  }
  ~KeepWorkingDirectory() {
    if (chdir(saved_.c_str()) != 0) {
    }
  }

 private:
  std::string saved_;
};

// Every file (its content) and directory ("<dir>") below root, by relative path.
inline void snapshotInto(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out) {
  DIR* d = opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (lstat((root + "/" + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[path] = "<dir>";
      snapshotInto(root, path, out);
    } else {
      out[path] = readFile(root + "/" + path);
    }
  }
  closedir(d);
}

inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  snapshotInto(root, "", out);
  return out;
}

// Files only (directories left out).
inline std::map<std::string, std::string> files(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto& [path, content] : snapshot(root)) {
    if (content != "<dir>") out[path] = content;
  }
  return out;
}

inline long modifiedTime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : -1;
}

// One run of the worker over an archive, synchronously, into `dest`.
struct RunResult {
  RunEnd end = RunEnd::Completed;
  bool extractionFailed = false;
  uint64_t progressTotal = 0;
  uint64_t progressDone = 0;
  std::string currentOutputPath;
};

inline RunResult runArchive(const std::string& archivePath, const std::string& dest, RunHost& host,
                            uint8_t overwrite = 0,
                            bool (*takeEntry)(ExtractionRun&, const EntryHeader&) = nullptr) {
  RunResult r;
  KeepWorkingDirectory keep;
  OpenArchive archive(archivePath);
  if (!archive.ok) {
    r.end = RunEnd::Damaged;
    return r;
  }
  SfxSession& s = archive.session;
  s.host = &host;
  s.overwrite = overwrite;
  s.takeEntry = takeEntry;
  host.session = &s;
  free(s.destinationDir);
  s.destinationDir = duplicateText(dest.data(), dest.size());
  if (!enterDestination(s, s.destinationDir)) {
    r.end = RunEnd::Damaged;
    return r;
  }
  r.end = extractionWorker(s);
  r.extractionFailed = s.extractionFailed;
  r.progressTotal = s.progress.progressTotal;
  r.progressDone = s.progress.progressDone;
  r.currentOutputPath = s.currentOutputPath;
  host.session = nullptr;
  return r;
}

// An archive file in a fresh temporary tree, with the destination three
// levels below the tree's root, so that a path climbing out of it still
// lands inside the tree and shows there.
struct Scene {
  TempDir root;
  std::string archive = root.file("a.lzh");
  std::string dest = root.file("p/q/dest");
  RunHost host;
  uint8_t overwrite = 0;  // an Overwrite
  bool (*takeEntry)(ExtractionRun&, const EntryHeader&) = nullptr;

  explicit Scene(const std::string& bytes) {
    writeFile(archive, bytes);
    mkdir(root.file("p").c_str(), 0777);
    mkdir(root.file("p/q").c_str(), 0777);
  }
  RunResult run() { return runArchive(archive, dest, host, overwrite, takeEntry); }
  std::string at(const std::string& rel) const { return dest + "/" + rel; }
  // Everything in the tree that is not the archive or the destination.
  std::map<std::string, std::string> outside() const {
    std::map<std::string, std::string> out;
    for (auto& [path, content] : snapshot(root.path())) {
      if (path == "a.lzh" || path == "p" || path == "p/q" || path == "p/q/dest") continue;
      if (path.rfind("p/q/dest/", 0) == 0) continue;
      out[path] = content;
    }
    return out;
  }
};

}  // namespace tovi::test
