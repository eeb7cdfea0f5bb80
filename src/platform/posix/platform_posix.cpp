#include "platform/platform.h"

#include "platform/internal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <iconv.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace tovi::platform {
namespace {

std::atomic<bool> rawNames{false};

// Converts between code pages with iconv; false on any unconvertible byte or
// when the output does not fit. `lossy` replaces what does not convert.
bool convert(const char* to, const char* from, const char* in, size_t length, char* out,
             size_t size, size_t* written, bool lossy) {
  if (size == 0) return false;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* inPtr = const_cast<char*>(in);
  size_t inLeft = length;
  char* outPtr = out;
  size_t outLeft = size - 1;
  bool ok = true;
  while (inLeft > 0) {
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || !lossy) {
      ok = false;
      break;
    }
    // Invalid or incomplete sequence: one replacement character per byte.
    static const char kReplacement[] = "\xEF\xBF\xBD";
    if (outLeft < 3) {
      ok = false;
      break;
    }
    memcpy(outPtr, kReplacement, 3);
    outPtr += 3;
    outLeft -= 3;
    ++inPtr;
    --inLeft;
  }
  iconv_close(cd);
  *outPtr = '\0';
  if (written) *written = static_cast<size_t>(outPtr - out);
  return ok;
}

// The name as the file system sees it: UTF-8 unless raw names were asked for.
// A path that does not convert is used as stored.
struct NativePath {
  char buf[kMaxPath * 3 + 1];
  explicit NativePath(const char* path) {
    size_t n = strlen(path);
    if (rawNames.load(std::memory_order_relaxed) ||
        !convert("UTF-8", "CP932", path, n, buf, sizeof buf, nullptr, false)) {
      if (n >= sizeof buf) n = sizeof buf - 1;
      memcpy(buf, path, n);
      buf[n] = '\0';
    }
  }
  const char* c_str() const { return buf; }
};

}  // namespace

bool currentDirectory(char* buf, size_t size) { return getcwd(buf, size) != nullptr; }

bool windowsDirectory(char* buf, size_t size) {
  static const char kDir[] = "C:\\Windows";
  if (size < sizeof kDir) return false;
  memcpy(buf, kDir, sizeof kDir);
  return true;
}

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
      std::string dir(path, slash == path ? 1 : static_cast<size_t>(slash - path));
      fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      leaf = slash + 1;
      return;
    }
    fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* begin = path;
    for (const char* end = strchr(begin, '/'); fd >= 0 && end; end = strchr(begin, '/')) {
      const std::string part(begin, static_cast<size_t>(end - begin));
      begin = end + 1;
      if (part.empty()) continue;  // "a//b"
      // Entry paths never hold "..": refused here too, should one come.
      int next = part == ".." ? -1 : openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        struct stat st;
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
  bool ok() const { return fd >= 0 && leaf[0] != '\0'; }
};

}  // namespace

bool createDirectory(const char* path) {
  NativePath native(path);
  Parent parent(native.c_str());
  return parent.ok() && mkdirat(parent.fd, parent.leaf, 0777) == 0;
}

FileKind fileKind(const char* path) {
  NativePath native(path);
  std::string text = native.c_str();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty()) return FileKind::Directory;  // the current directory
  struct stat st;
  if (text[0] == '/') {
    // The destination and the folders above it: the user's own choice.
    if (stat(text.c_str(), &st) != 0) return FileKind::None;
    return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::File;
  }
  Parent parent(text.c_str());
  if (parent.link) return FileKind::Link;
  if (!parent.ok() || fstatat(parent.fd, parent.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return FileKind::None;
  if (S_ISLNK(st.st_mode)) return FileKind::Link;
  return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::File;
}

int removeFile(const char* path) {
  NativePath native(path);
  Parent parent(native.c_str());
  return parent.ok() ? unlinkat(parent.fd, parent.leaf, 0) : -1;
}

bool replaceWithTemporary(const char* temp, const char* target) {
  NativePath nativeTemp(temp), nativeTarget(target);
  Parent from(nativeTemp.c_str()), to(nativeTarget.c_str());
  return from.ok() && to.ok() && renameat(from.fd, from.leaf, to.fd, to.leaf) == 0;
}

#if !defined(TOVI_COMPACT)
bool keepTemporaryAs(const char* temp, const char* target, const char* mark, char* kept, size_t size) {
  NativePath nativeTemp(temp);
  Parent from(nativeTemp.c_str());
  if (!from.ok()) return false;
  for (unsigned n = 0; n < 100; ++n) {
    std::string name = std::string(target) + mark + (n == 0 ? "" : std::to_string(n));
    if (name.size() + 1 > size) return false;
    NativePath nativeName(name.c_str());
    Parent to(nativeName.c_str());
    if (!to.ok()) return false;
    // Never over a file that exists: renameat2 says so at once; a file
    // system without it gets a hard link (which fails on an existing name)
    // and the temporary name removed.
    int rc = renameat2(from.fd, from.leaf, to.fd, to.leaf, RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      rc = linkat(from.fd, from.leaf, to.fd, to.leaf, 0);
      if (rc == 0) unlinkat(from.fd, from.leaf, 0);
    }
    if (rc == 0) {
      memcpy(kept, name.c_str(), name.size() + 1);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}
#endif

bool setFileTime(const char* path, int32_t t) {
  NativePath native(path);
  Parent parent(native.c_str());
  struct timespec times[2];
  times[0].tv_sec = t;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return parent.ok() && utimensat(parent.fd, parent.leaf, times, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace detail {

FILE* createNewFile(const char* path, bool* taken) {
  *taken = false;
  NativePath native(path);
  Parent parent(native.c_str());
  if (!parent.ok()) return nullptr;
  int fd = openat(parent.fd, parent.leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *taken = errno == EEXIST;
    return nullptr;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlinkat(parent.fd, parent.leaf, 0);
  }
  return f;
}

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

}  // namespace detail

#if !defined(TOVI_COMPACT)
namespace {

// The output temporary that a signal must take along (empty: none).
char liveTemporary[4096];

extern "C" void removeLiveTemporary(int signal) {
  if (liveTemporary[0] != '\0') unlink(liveTemporary);
  // Ended as the signal would have ended it, so the caller sees why.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void watchSignals(bool on) {
  for (int sig : kCleanupSignals) {
    struct sigaction action = {};
    action.sa_handler = on ? removeLiveTemporary : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace

FILE* createOutputTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  static unsigned long number = 0;
  const std::string base = target.filename().string();
  for (unsigned n = 0; n < 100; ++n) {
    temp = target;
    temp.replace_filename("~" + base + "." + std::to_string(getpid()) + "-" + std::to_string(number++) + ".tmp");
    const std::string name = temp.string();
    if (name.size() >= sizeof liveTemporary) return nullptr;
    // Blocked while the name is recorded, so a signal never sees half of it.
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      memcpy(liveTemporary, name.c_str(), name.size() + 1);
      watchSignals(true);
    }
    const int error = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
      if (error == EEXIST) continue;
      errno = error;
      return nullptr;
    }
    FILE* f = fdopen(fd, "w+b");
    if (!f) {
      close(fd);
      discardOutputTemporary(temp);
    }
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

namespace {

void forgetLiveTemporary() {
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  liveTemporary[0] = '\0';
  watchSignals(false);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

bool replaceOutput(const std::filesystem::path& temp, const std::filesystem::path& target) {
  const bool ok = rename(temp.c_str(), target.c_str()) == 0;
  const int error = errno;
  if (ok) forgetLiveTemporary();
  errno = error;
  return ok;
}

void discardOutputTemporary(const std::filesystem::path& temp) {
  unlink(temp.c_str());
  forgetLiveTemporary();
}
#endif

long timezoneSeconds() {
  tzset();
  return timezone;
}

uint32_t availablePhysicalMemory() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  unsigned long long bytes = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

void notifyShell(bool, const char*) {}

bool startThread(void (*fn)(void*), void* arg) {
  struct Start {
    void (*fn)(void*);
    void* arg;
  };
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
  for (int i = 1; i < count && started < kMostThreads; ++i) {
    const int rc = pthread_create(
        &threads[started], nullptr,
        [](void* p) -> void* {
          const Start* s = static_cast<const Start*>(p);
          s->fn(s->arg);
          return nullptr;
        },
        &start);
    if (rc != 0) break;
    ++started;
  }
  fn(arg);
  for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
}

int processorCount() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

void setRawNames(bool raw) { rawNames.store(raw, std::memory_order_relaxed); }

size_t sjisToUtf8(const char* sjis, size_t length, char* out, size_t size) {
  size_t written = 0;
  if (size == 0) return 0;
  convert("UTF-8", "CP932", sjis, length, out, size, &written, true);
  return written;
}

bool utf8ToSjis(const char* utf8, size_t length, char* out, size_t size, size_t* written) {
  return convert("CP932", "UTF-8", utf8, length, out, size, written, false);
}

}  // namespace tovi::platform
