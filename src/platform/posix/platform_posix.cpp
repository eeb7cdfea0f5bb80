#include "platform/platform.h"

#include <errno.h>
#include <iconv.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <cstring>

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

bool createDirectory(const char* path) { return mkdir(NativePath(path).c_str(), 0777) == 0; }

FileKind fileKind(const char* path) {
  struct stat st;
  if (stat(NativePath(path).c_str(), &st) != 0) return FileKind::None;
  return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::File;
}

FILE* openFile(const char* path, const char* mode) { return fopen(NativePath(path).c_str(), mode); }

int removeFile(const char* path) { return unlink(NativePath(path).c_str()); }

bool renameFile(const char* from, const char* to) {
  return rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool setFileTime(const char* path, int32_t t) {
  struct utimbuf times;
  times.actime = t;
  times.modtime = t;
  return utime(NativePath(path).c_str(), &times) == 0;
}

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
