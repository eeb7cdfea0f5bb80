/*
 * Gives the platform layer its POSIX form: working directory, file creation, removal, renaming and
 * times, the temporary files, stop signals, threads, and the text conversions between archive
 * bytes, UTF-16 and UTF-8. Every path from the core goes through NativePath, which turns archive
 * bytes into UTF-8 (or leaves them raw), and then, on the relative side, through Parent, which
 * opens the folders one at a time so the *at calls act on the last one. createNewFile records its
 * temporary's folder in the per-thread lastMade, which removeFile and replaceWithTemporary use
 * when handed the same path. The output temporary's name lives in liveTemporary while the
 * stop-signal handlers are installed, so an interruption removes it.
 */
#include "platform/platform.h"

#include "platform/internal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <iconv.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/text.h"

namespace tovi::platform {
namespace {

// Read by each NativePath without ordering: a change is seen by later conversions, not by one
// under way.
std::atomic<bool> rawNames{false};

// One iconv conversion, closed with its owner.
class Converter {
 public:
  // iconv_open gives (iconv_t)-1 on failure, which ok() tests; every other member must be used
  // only after ok() is true.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts all of in; false (nothing reliable written) when a byte does not
  // convert or out is too small. Advances out and shrinks outLeft.
  bool run(const void* in, size_t length, char*& out, size_t& outLeft) {
    // Resets the conversion state, so a stateful encoding left half-way by an earlier run does not
    // colour this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = static_cast<char*>(const_cast<void*>(in));
    size_t inLeft = length;
    // Success needs both no error and every input byte consumed.
    return iconv(cd_, &inPtr, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  }

 private:
  iconv_t cd_;
};

// The Unicode replacement character, put where a byte or escape does not decode.
constexpr uint16_t kReplacement = 0xFFFD;

// The name as the file system sees it: UTF-8 unless raw names were asked for.
// A path that does not convert is used as stored.
struct NativePath {
  // Each UTF-16 unit gives at most three UTF-8 bytes (a surrogate pair, two units, gives four), so
  // three bytes per unit plus the terminator hold any converted path.
  char buf[kMaxPath * 3 + 1];
  explicit NativePath(const char* path) {
    size_t n = strlen(path);
    uint16_t wide[kMaxPath];
    bool exact = true;
    // exact turns false when any byte or escape had to become the replacement character, in which
    // case the converted name would not be the stored one.
    size_t units = archiveToWide(path, n, wide, kMaxPath, &exact);
    char* out = buf;
    size_t outLeft = sizeof buf - 1;
    Converter toUtf8("UTF-8", "UTF-16LE");
    // On each fallback the stored bytes are copied unchanged, clipped to the buffer.
    if (rawNames.load(std::memory_order_relaxed) || !exact || !toUtf8.ok() ||
        !toUtf8.run(wide, units * 2, out, outLeft)) {
      if (n >= sizeof buf) n = sizeof buf - 1;
      memcpy(buf, path, n);
      buf[n] = '\0';
      return;
    }
    *out = '\0';
  }
  const char* c_str() const { return buf; }
};

}  // namespace

// False also when the directory name does not fit in size bytes.
bool currentDirectory(char* buf, size_t size) { return getcwd(buf, size) != nullptr; }

bool windowsDirectory(char* buf, size_t size) {
  // A fixed name with no lookup: "C:\Windows" and its terminator take 11 bytes, so a smaller
  // buffer gets false.
  static const char kDir[] = "C:\\Windows";
  if (size < sizeof kDir) return false;
  memcpy(buf, kDir, sizeof kDir);
  return true;
}

// Converted to the file system's form like every other path from the core.
bool setCurrentDirectory(const char* path) { return chdir(NativePath(path).c_str()) == 0; }

namespace {

// The folder that holds the last component of a (native) path, opened for
// the *at calls. A relative path is walked from the current directory one
// folder at a time with O_NOFOLLOW, so a link on the way ends the walk
// (`link` tells so) instead of being followed; an absolute path is the
// user's own and is opened as given. `leaf` points at the last component.
struct Parent {
  int fd = -1;
  const char* leaf = nullptr;
  bool link = false;
  Parent(const Parent&) = delete;
  Parent& operator=(const Parent&) = delete;
  explicit Parent(const char* path) {
    const char* slash = strrchr(path, '/');
    if (path[0] == '/') {
      // The folder part: "/etc/x" opens "/etc", "/x" opens "/"; the leading "/" guarantees strrchr
      // found a slash.
      std::string dir(path, slash == path ? 1 : static_cast<size_t>(slash - path));
      fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      leaf = slash + 1;
      return;
    }
    // The walk starts at the current directory; each loop turn swaps fd for the next folder down,
    // so exactly one descriptor is held at a time.
    fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* begin = path;
    // "a/b/c" opens "a", then "b", and leaves `leaf` at "c"; the loop ends at the first failure
    // with fd at -1.
    for (const char* end = strchr(begin, '/'); fd >= 0 && end; end = strchr(begin, '/')) {
      const std::string part(begin, static_cast<size_t>(end - begin));
      begin = end + 1;
      if (part.empty()) continue;  // "a//b"
      // Entry paths never hold "..": refused here too, should one come.
      int next = part == ".." ? -1 : openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        struct stat st;
        // Only told apart from a missing folder so that fileKind can report Link.
        link = fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      }
      close(fd);
      fd = next;
    }
    leaf = begin;
  }
  ~Parent() {
    if (fd >= 0) close(fd);
  }
  // A path ending in "/" leaves an empty leaf, which no *at call can act on.
  bool ok() const { return fd >= 0 && leaf[0] != '\0'; }
};

// The folder that the last new file of this thread was made in (a
// temporary), held open: should a folder on its path be swapped for a link
// before the file is moved into place, the file is still moved or removed
// there, not left behind where the walk can no longer reach.
struct MadeFile {
  std::string path;  // native
  std::string leaf;
  // A duplicate of the parent descriptor, owned here and closed by forget.
  int folder = -1;
  void forget() {
    if (folder >= 0) close(folder);
    folder = -1;
    path.clear();
  }
  ~MadeFile() { forget(); }
};
// Per thread, so threads that each create a temporary never use each other's folder.
thread_local MadeFile lastMade;

}  // namespace

// The folder is made in the already-opened parent, so it lands where the walk ended.
bool createDirectory(const char* path) {
  NativePath native(path);
  Parent parent(native.c_str());
  return parent.ok() && mkdirat(parent.fd, parent.leaf, 0777) == 0;
}

FileKind fileKind(const char* path) {
  NativePath native(path);
  std::string text = native.c_str();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // An empty path, or one that was all "/", keeps "/" or nothing; nothing names the current
  // directory.
  if (text.empty()) return FileKind::Directory;  // the current directory
  struct stat st;
  if (text[0] == '/') {
    // The destination and the folders above it: the user's own choice.
    if (stat(text.c_str(), &st) != 0) return FileKind::None;
    return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::File;
  }
  Parent parent(text.c_str());
  if (parent.link) return FileKind::Link;
  // AT_SYMLINK_NOFOLLOW makes a link as the last component show as a link, caught on the next
  // line.
  if (!parent.ok() || fstatat(parent.fd, parent.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return FileKind::None;
  if (S_ISLNK(st.st_mode)) return FileKind::Link;
  return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::File;
}

bool fileOlderThan(const char* path, int32_t t) {
  NativePath native(path);
  Parent parent(native.c_str());
  struct stat st;
  // False both when the file cannot be reached and when it is not older; the comparison is in
  // whole seconds.
  return parent.ok() && fstatat(parent.fd, parent.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_mtime < t;
}

int removeFile(const char* path) {
  NativePath native(path);
  // Matches only the exact native string recorded by createNewFile on this thread; the removal
  // goes through the held folder.
  if (lastMade.folder >= 0 && lastMade.path == native.c_str()) {
    const int result = unlinkat(lastMade.folder, lastMade.leaf.c_str(), 0);
    lastMade.forget();
    return result;
  }
  Parent parent(native.c_str());
  return parent.ok() ? unlinkat(parent.fd, parent.leaf, 0) : -1;
}

bool replaceWithTemporary(const char* temp, const char* target) {
  NativePath nativeTemp(temp), nativeTarget(target);
  Parent to(nativeTarget.c_str());
  // Only the temporary's side uses the held folder; the target is still walked from the current
  // directory.
  if (lastMade.folder >= 0 && lastMade.path == nativeTemp.c_str()) {
    if (!to.ok() || renameat(lastMade.folder, lastMade.leaf.c_str(), to.fd, to.leaf) != 0) return false;
    // Forgotten only on success, so a failed move can still be retried or removed through the held
    // folder.
    lastMade.forget();
    return true;
  }
  Parent from(nativeTemp.c_str());
  return from.ok() && to.ok() && renameat(from.fd, from.leaf, to.fd, to.leaf) == 0;
}

#if !defined(TOVI_COMPACT)
bool keepTemporaryAs(const char* temp, const char* target, const char* mark, char* kept, size_t size) {
  NativePath nativeTemp(temp);
  Parent from(nativeTemp.c_str());
  if (!from.ok()) return false;
  // Names tried in order: target+mark, then target+mark+"1" up to target+mark+"99".
  for (unsigned n = 0; n < 100; ++n) {
    std::string name = std::string(target) + mark + (n == 0 ? "" : std::to_string(n));
    // kept must hold the name and its terminator.
    if (name.size() + 1 > size) return false;
    NativePath nativeName(name.c_str());
    Parent to(nativeName.c_str());
    if (!to.ok()) return false;
    // Never over a file that exists: renameat2 says so at once; a file
    // system without it gets a hard link (which fails on an existing name)
    // and the temporary name removed.
    int rc = renameat2(from.fd, from.leaf, to.fd, to.leaf, RENAME_NOREPLACE);
    // EINVAL or ENOSYS mean the flag or call is unsupported; linkat fails with EEXIST on an
    // existing name just as renameat2 would.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      rc = linkat(from.fd, from.leaf, to.fd, to.leaf, 0);
      if (rc == 0) unlinkat(from.fd, from.leaf, 0);
    }
    if (rc == 0) {
      memcpy(kept, name.c_str(), name.size() + 1);
      return true;
    }
    // Only an existing name moves on to the next number; any other error ends the search.
    if (errno != EEXIST) return false;
  }
  return false;
}
#endif

void utcCalendar(int32_t t, uint16_t fields[8]) {
  const time_t seconds = t;
  struct tm c;
  gmtime_r(&seconds, &c);
  // The order of the Windows SYSTEMTIME: year, month, weekday, day, hour, minute, second,
  // milliseconds (always 0 here).
  const int values[8] = {c.tm_year + 1900, c.tm_mon + 1, c.tm_wday, c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec, 0};
  for (int i = 0; i < 8; ++i) fields[i] = static_cast<uint16_t>(values[i]);
}

bool setFileTime(const char* path, int32_t t) {
  NativePath native(path);
  Parent parent(native.c_str());
  struct timespec times[2];
  // Access and modification both become t, at whole seconds.
  times[0].tv_sec = t;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  // With AT_SYMLINK_NOFOLLOW a link as leaf gets its own times, not those of what it points to.
  return parent.ok() && utimensat(parent.fd, parent.leaf, times, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace detail {

FILE* createNewFile(const char* path, bool* taken) {
  *taken = false;
  NativePath native(path);
  Parent parent(native.c_str());
  if (!parent.ok()) return nullptr;
  // O_EXCL makes creation fail on any existing name, a link included; O_NOFOLLOW adds refusal of a
  // link as the last component.
  int fd = openat(parent.fd, parent.leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *taken = errno == EEXIST;
    return nullptr;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    // The stream could not be made, so the just-created empty file is removed rather than left.
    unlinkat(parent.fd, parent.leaf, 0);
    return nullptr;
  }
  // Only one temporary per thread is remembered; an earlier one loses its held folder.
  lastMade.forget();
  // Duplicated because Parent closes its own descriptor when it goes out of scope here.
  lastMade.folder = fcntl(parent.fd, F_DUPFD_CLOEXEC, 0);
  lastMade.path = native.c_str();
  lastMade.leaf = parent.leaf;
  return f;
}

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

}  // namespace detail

#if !defined(TOVI_COMPACT)
namespace {

// The signals that ask the process to stop: Ctrl-C, a plain kill, a closed
// terminal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The output temporary that a signal must take along (empty: none).
char liveTemporary[4096];

// Runs in signal context, so it uses only unlink, signal and raise on the fixed buffer.
extern "C" void removeLiveTemporary(int signal) {
  if (liveTemporary[0] != '\0') unlink(liveTemporary);
  // Ended as the signal would have ended it, so the caller sees why.
  ::signal(signal, SIG_DFL);
  // With the default action restored, the raised signal ends the process with that signal as its
  // status.
  raise(signal);
}

void watchSignals(bool on) {
  for (int sig : kStopSignals) {
    struct sigaction action = {};
    action.sa_handler = on ? removeLiveTemporary : SIG_DFL;
    // No extra signals are blocked while the handler runs.
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace

FILE* createOutputTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  // The temporary is named after the target, "name." plus what temporaryLeaf appends, in the
  // target's folder.
  const std::string stem = target.filename().string() + ".";
  std::string leaf(stem.size() + detail::kTemporaryLeafExtra, '\0');
  for (unsigned n = 0; n < detail::kTemporaryTries; ++n) {
    detail::temporaryLeaf(stem.data(), stem.size(), leaf.data());
    temp = target;
    temp.replace_filename(leaf.c_str());
    const std::string name = temp.string();
    // A name that would not fit liveTemporary is refused outright, so a handler always has the
    // full name.
    if (name.size() >= sizeof liveTemporary) return nullptr;
    // Blocked while the name is recorded, so a signal never sees half of it.
    sigset_t all, previous;
    sigfillset(&all);
    // All signals stay blocked from the open until the name is recorded and the handlers
    // installed, so no signal can end the process with the file made but unknown to the handler.
    sigprocmask(SIG_BLOCK, &all, &previous);
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      memcpy(liveTemporary, name.c_str(), name.size() + 1);
      watchSignals(true);
    }
    // Saved before sigprocmask, so the caller sees open's error.
    const int error = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
      // Only a name already in use tries the next one.
      if (error == EEXIST) continue;
      errno = error;
      return nullptr;
    }
    FILE* f = fdopen(fd, "w+b");
    if (!f) {
      close(fd);
      // Removes the file and clears liveTemporary; f is null, so the caller gets nullptr.
      discardOutputTemporary(temp);
    }
    return f;
  }
  // Every try found a name in use.
  errno = EEXIST;
  return nullptr;
}

namespace {

void forgetLiveTemporary() {
  sigset_t all, previous;
  sigfillset(&all);
  // Blocked so a signal cannot arrive between clearing the name and resetting the handlers.
  sigprocmask(SIG_BLOCK, &all, &previous);
  liveTemporary[0] = '\0';
  watchSignals(false);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

bool replaceOutput(const std::filesystem::path& temp, const std::filesystem::path& target) {
  // On failure the temporary stays recorded and its handlers stay installed, so a later
  // interruption still removes it.
  const bool ok = rename(temp.c_str(), target.c_str()) == 0;
  // Kept across forgetLiveTemporary, whose calls could change errno.
  const int error = errno;
  if (ok) forgetLiveTemporary();
  errno = error;
  return ok;
}

void discardOutputTemporary(const std::filesystem::path& temp) {
  unlink(temp.c_str());
  forgetLiveTemporary();
}

FILE* openLocalFile(const std::filesystem::path& path) { return fopen(path.c_str(), "rb"); }

bool enterLocalDirectory(const char* dir) { return chdir(dir) == 0; }

std::string programDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink does not terminate the string; the length it returns is used instead.
  if (n <= 0) return "";
  const std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  // Keeps the trailing slash: "/usr/bin/tool" gives "/usr/bin/".
  return slash == std::string::npos ? "" : p.substr(0, slash + 1);
}

bool isTerminal(FILE* f) { return isatty(fileno(f)) != 0; }

size_t terminalColumns() {
  struct winsize ws;
  // 0 when standard output is not a terminal or the size is unknown.
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

namespace {
// The actions replaced by catchStopSignals, one per entry of kStopSignals, restored by
// releaseStopSignals; the two are meant to be called in that order.
struct sigaction handlersBeforeStop[std::size(kStopSignals)];
}  // namespace

void catchStopSignals(void (*onStop)(int signal)) {
  struct sigaction action = {};
  action.sa_handler = onStop;
  // SA_RESTART lets reads and writes interrupted by the signal continue instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &handlersBeforeStop[i]);
}

void releaseStopSignals() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &handlersBeforeStop[i], nullptr);
}

// Ignoring SIGXFSZ makes a write past the file-size limit fail with EFBIG instead of ending the
// process.
void prepareToolProcess() { signal(SIGXFSZ, SIG_IGN); }

bool userReadsJapanese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    // The first variable that is set and non-empty decides alone: LC_ALL=en_US with LANG=ja_JP
    // gives false.
    if (value && *value) return strncmp(value, "ja", 2) == 0;
  }
  return false;
}
#endif

bool seekFile(FILE* f, uint64_t offset) {
  // off_t is signed, so larger offsets cannot be passed to fseeko.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool tellFile(FILE* f, uint64_t& offset) {
  const off_t at = ftello(f);
  if (at < 0) return false;
  offset = static_cast<uint64_t>(at);
  return true;
}

// Through the stream, not fstat: streams over memory (fmemopen) have no
// descriptor.
bool fileLength(FILE* f, uint64_t& length) {
  uint64_t at = 0;
  // The position is put back afterwards: at 100 in a 500-byte file, length becomes 500 and the
  // stream returns to 100.
  return tellFile(f, at) && fseeko(f, 0, SEEK_END) == 0 && tellFile(f, length) && seekFile(f, at);
}

#if !defined(TOVI_COMPACT)
bool truncateFile(FILE* f, uint64_t size) {
  // Flushed first so buffered bytes reach the file before its length is cut.
  return fflush(f) == 0 && ftruncate(fileno(f), static_cast<off_t>(size)) == 0;
}
#endif

long timezoneSeconds() {
  tzset();
  // Seconds west of UTC, after tzset has read TZ: Japan, UTC+9, gives -32400.
  return timezone;
}

uint32_t availablePhysicalMemory() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  unsigned long long bytes = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
  // Clamped to 32 bits: 2,000,000 free pages of 4096 bytes (8,192,000,000 bytes) report
  // 0xFFFFFFFF.
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// Does nothing on this platform.
void notifyShell(bool, const char*) {}

bool startThread(void (*fn)(void*), void* arg) {
  struct Start {
    void (*fn)(void*);
    void* arg;
  };
  // On the heap because startThread may return before the thread starts; the thread copies it and
  // frees it.
  auto* start = static_cast<Start*>(malloc(sizeof(Start)));
  if (!start) return false;
  start->fn = fn;
  start->arg = arg;
  pthread_t thread;
  int rc = pthread_create(
      &thread, nullptr,
      [](void* p) -> void* {
        Start s = *static_cast<Start*>(p);
        free(p);
        s.fn(s.arg);
        return nullptr;
      },
      start);
  if (rc != 0) {
    free(start);
    return false;
  }
  // Detached: nothing joins the thread, and its resources go when it ends.
  pthread_detach(thread);
  return true;
}

void runOnThreads(int count, void (*fn)(void*), void* arg) {
  constexpr int kMostThreads = 64;
  pthread_t threads[kMostThreads];
  struct Start {
    void (*fn)(void*);
    void* arg;
  } start{fn, arg};
  int started = 0;
  // The caller is one of the count workers: count 4 starts 3 threads; count 1 or less starts none.
  // At most 64 extra threads run.
  for (int i = 1; i < count && started < kMostThreads; ++i) {
    const int rc = pthread_create(
        &threads[started], nullptr,
        [](void* p) -> void* {
          const Start* s = static_cast<const Start*>(p);
          s->fn(s->arg);
          return nullptr;
        },
        &start);
    // A failed creation leaves fewer workers; fn still runs on the caller.
    if (rc != 0) break;
    ++started;
  }
  fn(arg);
  for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
}

int processorCount() {
#ifdef __linux__
  cpu_set_t set;
  // Counts the processors this process may run on, which can be fewer than are online.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

void setRawNames(bool raw) { rawNames.store(raw, std::memory_order_relaxed); }

size_t archiveToWide(const char* text, size_t length, uint16_t* out, size_t size, bool* exact) {
  if (size == 0) return 0;
  Converter decode("UTF-16LE", "CP932");
  size_t n = 0;
  bool allConverted = decode.ok();
  auto put = [&](uint16_t unit) {
    // One slot is always kept for the terminator, so output past size - 1 units is dropped.
    if (n + 1 < size) out[n++] = unit;
  };
  size_t i = 0;
  while (i < length) {
    // The bytes within the run are decoded as code page 932; the bytes after it are read as an
    // escaped unit.
    const size_t run = plainRunLength(text + i, length - i);
    // Character by character, so that one that does not convert costs only
    // itself.
    for (size_t j = 0; j < run;) {
      // A lead byte takes its trail byte only when that byte is in the same run; at the run's end
      // it is decoded alone and becomes the replacement.
      const size_t charLength = isSjisLeadByte(static_cast<uint8_t>(text[i + j])) && j + 1 < run ? 2 : 1;
      uint16_t units[2];
      char* unitOut = reinterpret_cast<char*>(units);
      size_t unitLeft = sizeof units;
      // Without an open converter every character becomes the replacement and exact is false.
      if (decode.ok() && decode.run(text + i + j, charLength, unitOut, unitLeft)) {
        for (size_t k = 0; k < (sizeof units - unitLeft) / 2; ++k) put(units[k]);
      } else {
        put(kReplacement);
        allConverted = false;
      }
      j += charLength;
    }
    i += run;
    if (i >= length) break;
    uint16_t unit = 0;
    if (unescapeUnit(text + i, length - i, &unit)) {
      put(unit);
      i += kEscapedUnitBytes;
    } else {
      put(kReplacement);
      allConverted = false;
      // Skips two bytes, or the one left at the end.
      i += i + 1 < length ? 2 : 1;
    }
  }
  out[n] = 0;
  if (exact) *exact = allConverted;
  return n;
}

bool wideToArchive(const uint16_t* text, size_t count, char* out, size_t size, size_t* written) {
  if (written) *written = 0;
  if (size == 0) return false;
  Converter encode("CP932", "UTF-16LE");
  Converter decode("UTF-16LE", "CP932");
  size_t n = 0;
  for (size_t i = 0; i < count;) {
    // A high surrogate followed by a low one is treated as one character; a lone surrogate goes
    // alone.
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    const size_t units = pair ? 2 : 1;
    // Code page 932's bytes for the character, kept only when they read back
    // as the same character (no best fit such as U+00A5 to 0x5C).
    char bytes[4];
    char* bytesOut = bytes;
    size_t bytesLeft = sizeof bytes;
    size_t byteCount = 0;
    // A converter that does not open gives byteCount 0, so every character is escaped.
    if (encode.ok() && decode.ok() && encode.run(text + i, units * 2, bytesOut, bytesLeft)) {
      byteCount = sizeof bytes - bytesLeft;
      uint16_t back[4];
      char* backOut = reinterpret_cast<char*>(back);
      size_t backLeft = sizeof back;
      if (byteCount == 0 || !decode.run(bytes, byteCount, backOut, backLeft) ||
          sizeof back - backLeft != units * 2 || memcmp(back, text + i, units * 2) != 0) {
        // No bytes, a read-back failure, or a different read-back all fall back to escaping.
        byteCount = 0;
      }
    }
    // Escaping covers each unit of the character: a surrogate pair takes two escapes.
    const size_t need = byteCount ? byteCount : units * kEscapedUnitBytes;
    // On running out of room, what fit stays in out, terminated, and written stays 0.
    if (n + need + 1 > size) {
      out[n] = '\0';
      return false;
    }
    if (byteCount) {
      memcpy(out + n, bytes, byteCount);
    } else {
      for (size_t k = 0; k < units; ++k) escapeUnit(text[i + k], out + n + k * kEscapedUnitBytes);
    }
    n += need;
    i += units;
  }
  out[n] = '\0';
  if (written) *written = n;
  return true;
}

size_t sjisToUtf8(const char* sjis, size_t length, char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = '\0';
  // Each byte gives at most one unit.
  auto* wide = static_cast<uint16_t*>(malloc((length + 1) * sizeof(uint16_t)));
  if (!wide) return 0;
  // No exact flag: bytes that do not decode become the replacement character without being
  // reported.
  const size_t units = archiveToWide(sjis, length, wide, length + 1);
  Converter toUtf8("UTF-8", "UTF-16LE");
  char* outPtr = out;
  size_t outLeft = size - 1;
  size_t written = 0;
  // A lone surrogate does not convert: each unit on its own then.
  if (toUtf8.ok() && toUtf8.run(wide, units * 2, outPtr, outLeft)) {
    written = static_cast<size_t>(outPtr - out);
  } else if (toUtf8.ok()) {
    outPtr = out;
    outLeft = size - 1;
    for (size_t i = 0; i < units; ++i) {
      if (!toUtf8.run(wide + i, 2, outPtr, outLeft)) {
        static const uint16_t kFffd = kReplacement;
        // A replacement that does not fit ends the pass.
        if (!toUtf8.run(&kFffd, 2, outPtr, outLeft)) break;
      }
    }
    written = static_cast<size_t>(outPtr - out);
  }
  free(wide);
  out[written] = '\0';
  return written;
}

bool utf8ToArchive(const char* utf8, size_t length, char* out, size_t size, size_t* written) {
  if (written) *written = 0;
  if (size == 0) return false;
  out[0] = '\0';
  // Each UTF-8 byte gives at most one UTF-16 unit (a four-byte sequence gives two), so length + 1
  // units always suffice.
  std::vector<uint16_t> wide(length + 1);
  Converter c("UTF-16LE", "UTF-8");
  char* wideOut = reinterpret_cast<char*>(wide.data());
  size_t wideLeft = wide.size() * 2;
  // Invalid or incomplete UTF-8 gives false with out empty.
  if (!c.ok() || !c.run(utf8, length, wideOut, wideLeft)) return false;
  const size_t units = (wide.size() * 2 - wideLeft) / 2;
  return wideToArchive(wide.data(), units, out, size, written);
}

}  // namespace tovi::platform
