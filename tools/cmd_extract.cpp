// tovisfx extract: the stub's extraction run, driven from a terminal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/messages.h"
#include "archive/run.h"
#include "base/text.h"
#include "platform/platform.h"
#include "tool.h"

namespace tovi::tool {
namespace {

const char kExtractUsage[] =
    "usage: tovisfx extract [-C DIR] [--offset N] [--raw-names] [--keep-damaged] [--overwrite P] FILE\n"
    "  --overwrite P   a file already in an entry's place: always replaced, skip\n"
    "                  (kept) or newer (replaced only when older than the entry);\n"
    "                  default: the SFX file's setting, else always\n"
    "  --keep-damaged  a damaged entry whose name an older file holds is kept\n"
    "                  beside it as NAME.damaged (the older file stays either way)";

// A request to stop (platform::catchStopSignals: Ctrl-C, a plain kill, a
// closed terminal) ends the run the way the stub's abort button does.
SfxSession* interruptedSession = nullptr;
volatile sig_atomic_t stopSignal = 0;

extern "C" void onInterrupt(int sig) {
  // The run stops at its next check and removes the file it was writing.
  stopSignal = sig;
  if (interruptedSession) interruptedSession->continueExtraction.store(0);
}

size_t terminalWidth() {
  const size_t columns = platform::terminalColumns();
  return columns >= 40 ? columns : 80;
}

// Columns a UTF-8 text takes, counting every character beyond ASCII as two
// (the Japanese of entry names is mostly full width).
size_t columnsOf(const std::string& text) {
  size_t columns = 0;
  for (unsigned char c : text) {
    if (c < 0x80) {
      columns += 1;
    } else if ((c & 0xC0) == 0xC0) {
      columns += 2;
    }
  }
  return columns;
}

// Cuts UTF-8 text to at most `columns` columns, keeping the end (the file
// name) and marking the cut with "...".
std::string fitColumns(const std::string& text, size_t columns) {
  if (columnsOf(text) <= columns) return text;
  if (columns <= 3) return std::string(columns, '.');
  size_t i = 0;
  while (i < text.size() && columnsOf(text.substr(i)) > columns - 3) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return "..." + text.substr(i);
}

class TerminalHost : public ExtractionHost {
 public:
  explicit TerminalHost(bool live) : live_(live) {
    if (live_) width_ = terminalWidth();
  }

  void showEntryName(const char* path) override {
    ++entries_;
    name_ = shownName(path);
    if (live_) {
      draw();
    } else {
      printf("%s\n", name_.c_str());
      fflush(stdout);
    }
  }
  void setProgress(uint32_t position) override {
    percent_ = position > 100 ? 100 : position;
    if (live_) draw();
  }
  void showMessage(MessageKind, const char* text) override {
    clearLine();
    fprintf(stderr, "tovisfx: %s\n", shownName(text).c_str());
    if (live_ && !name_.empty()) draw();
  }
  void entrySkipped(const char* path, const char* reason) override {
    // A file or folder that could not be made: the system's reason, from the
    // call that failed just before (a read-only destination, a full disk).
    const int error = errno;
    // By text, not by address: each unit may hold its own copy of a literal
    // (the sanitizer build does).
    const bool made = strcmp(reason, kFileNotCreatedReason) == 0 || strcmp(reason, kFolderNotCreatedReason) == 0;
    ++skipped_;
    clearLine();
    fprintf(stderr, "tovisfx: skipped %s: %s%s%s\n", shownName(path).c_str(), reason, made && error ? ": " : "",
            made && error ? strerror(error) : "");
    if (live_ && !name_.empty()) draw();
  }
  void damagedKept(const char* path) override {
    clearLine();
    fprintf(stderr, "tovisfx: the damaged data is kept as %s; the older file stays\n", shownName(path).c_str());
    if (live_ && !name_.empty()) draw();
  }
  void existingKept(const char* path) override {
    clearLine();
    fprintf(stderr, "tovisfx: kept the file already at %s (overwrite policy)\n", shownName(path).c_str());
    if (live_ && !name_.empty()) draw();
  }
  void runFinished(bool) override { clearLine(); }

  unsigned skipped() const { return skipped_; }
  unsigned entries() const { return entries_; }
  bool live() const { return live_; }

 private:
  void draw() {
    constexpr int kBar = 24;
    int filled = static_cast<int>(percent_) * kBar / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBar - filled), '.');
    // "[bar] 100% " takes kBar + 8 columns; one is left free at the end.
    const size_t room = width_ - kBar - 9;
    std::string name = fitColumns(name_, room);
    name.append(room - columnsOf(name), ' ');
    printf("\r[%s] %3u%% %s", bar.c_str(), percent_, name.c_str());
    fflush(stdout);
  }
  void clearLine() {
    if (!live_) return;
    printf("\r%s\r", std::string(width_ - 1, ' ').c_str());
    fflush(stdout);
  }

  bool live_;
  size_t width_ = 80;
  std::string name_;
  uint32_t percent_ = 0;
  unsigned skipped_ = 0;
  unsigned entries_ = 0;
};

// Creates DIR with its parents and makes it the current directory; the
// destination of the run is then its absolute path. DIR is a local name,
// so native calls are used, not the platform's Shift_JIS ones.
bool enterTargetDirectory(SfxSession& session, const char* dir) {
  if (dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!platform::enterLocalDirectory(dir)) {
      fprintf(stderr, "tovisfx: cannot enter %s: %s\n", dir, ec ? ec.message().c_str() : strerror(errno));
      return false;
    }
  }
  char here[platform::kMaxPath];
  if (!platform::currentDirectory(here, sizeof here)) {
    fprintf(stderr, "tovisfx: the destination's path is longer than %zu bytes\n", sizeof here - 1);
    return false;
  }
  free(session.destinationDir);
  session.destinationDir = duplicateText(here, strlen(here));
  return session.destinationDir != nullptr;
}

}  // namespace

int cmdExtract(int argc, char** argv) {
  const char* dir = nullptr;
  bool rawNames = false;
  bool keepDamaged = false;
  bool overwriteGiven = false;
  Overwrite overwrite = Overwrite::Always;
  ArchiveArgs args;
  const int parsed = parseArchiveArgs(argc, argv, kExtractUsage, args, [&](int& i) {
    if (strcmp(argv[i], "-C") == 0) {
      if (++i >= argc || !*argv[i]) return Option::Bad;
      dir = argv[i];
    } else if (strcmp(argv[i], "--raw-names") == 0) {
      rawNames = true;
    } else if (strcmp(argv[i], "--keep-damaged") == 0) {
      keepDamaged = true;
    } else if (strcmp(argv[i], "--overwrite") == 0) {
      if (++i >= argc || !parseOverwrite(argv[i], overwrite)) return Option::Bad;
      overwriteGiven = true;
    } else {
      return Option::NotOwn;
    }
    return Option::Taken;
  });
  if (parsed >= 0) return parsed;
  const char* file = args.file;

  TerminalHost host(platform::isTerminal(stdout));
  SfxSession session;
  session.host = &host;
  session.keepDamaged = keepDamaged;
  // The archive is named from where the tool was started.
  if (!openArchive(session, file, args.offset)) {
    destroySession(session);
    return kFailed;
  }
  if (overwriteGiven) session.overwrite = static_cast<uint8_t>(overwrite);
  // A destination that cannot be made or entered is a failure of the run,
  // not a fault of the command line.
  if (!enterTargetDirectory(session, dir)) {
    destroySession(session);
    return kFailed;
  }
  platform::setRawNames(rawNames);

  interruptedSession = &session;
  platform::catchStopSignals(onInterrupt);
  const RunEnd end = extractionWorker(session);
  platform::releaseStopSignals();
  interruptedSession = nullptr;

  int status = kOk;
  switch (end) {
    case RunEnd::Completed:
      // Piped, every entry had its line; on a terminal the progress line is
      // gone and this says what became of the run.
      if (host.live()) {
        printf("%u %s into %s\n", host.entries(), host.entries() == 1 ? "entry" : "entries",
               session.destinationDir);  // a local path, not Shift_JIS
      }
      if (host.skipped() > 0) {
        fprintf(stderr, "tovisfx: %u %s not extracted\n", host.skipped(),
                host.skipped() == 1 ? "entry was" : "entries were");
        status = kFailed;
      }
      break;
    case RunEnd::Aborted:
      fprintf(stderr, "tovisfx: interrupted; the file being written was removed\n");
      // As a shell reports a process ended by that signal (130 for Ctrl-C).
      status = 128 + (stopSignal != 0 ? static_cast<int>(stopSignal) : SIGINT);
      break;
    case RunEnd::EntryFailed:
      status = kFailed;
      break;
    case RunEnd::UnknownHeader:
      fprintf(stderr, "tovisfx: %s: unknown header: %s\n", file,
              walkEndText(static_cast<HeaderStatus>(session.walkEnd), session.walkOffset).c_str());
      status = kFailed;
      break;
    case RunEnd::Damaged:
      fprintf(stderr, "tovisfx: %s: the archive is damaged: %s\n", file,
              walkEndText(static_cast<HeaderStatus>(session.walkEnd), session.walkOffset).c_str());
      status = kFailed;
      break;
    case RunEnd::OutOfMemory:
      fprintf(stderr, "tovisfx: out of memory\n");
      status = kFailed;
      break;
  }
  destroySession(session);
  return status;
}

}  // namespace tovi::tool
