// The operating-system layer on Windows: the "A" functions of kernel32 and
// shell32 and the msvcrt runtime. Paths are Shift_JIS byte strings in the
// ANSI code page, handed over as they are.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <signal.h>

#include <windows.h>
#include <shlobj.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#if !defined(TOVI_COMPACT)
#include <string>
#endif

#include "platform/internal.h"
#include "sfx/text.h"

namespace tovi::platform {

bool currentDirectory(char* buf, size_t size) {
  DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(size), buf);
  return n > 0 && n < size;
}

bool windowsDirectory(char* buf, size_t size) {
  UINT n = GetWindowsDirectoryA(buf, static_cast<UINT>(size));
  return n > 0 && n < size;
}

bool setCurrentDirectory(const char* path) { return SetCurrentDirectoryA(path) != FALSE; }

namespace {

// Whether the path leaves the current directory's tree: the user's own
// folders (the destination and above), taken as given.
bool isAbsolute(const char* path) {
  return path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':');
}

// Whether a folder on the way to a relative path (and, with `withLeaf`, the
// path itself) is a reparse point: a symbolic link, a junction, a mount
// point. The walk stops at the first level that does not exist, since
// nothing behind it can. A path too long to walk counts as one.
bool linkOnTheWay(const char* path, bool withLeaf) {
  if (isAbsolute(path)) return false;
  char prefix[kMaxPath];
  for (size_t i = 0;; ++i) {
    if (i >= sizeof prefix) return true;
    const char c = path[i];
    if (c == '\0' || c == '/' || c == '\\') {
      if (i > 0 && (c != '\0' || withLeaf)) {
        prefix[i] = '\0';
        const DWORD attributes = GetFileAttributesA(prefix);
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
      }
      if (c == '\0') return false;
    }
    prefix[i] = c;
    // A two-byte character's trail byte may be 0x5C: not a separator.
    if (isPathLeadByte(static_cast<uint8_t>(c)) && path[i + 1] != '\0' && i + 1 < sizeof prefix) {
      ++i;
      prefix[i] = path[i];
    }
  }
}

}  // namespace

bool createDirectory(const char* path) {
  if (linkOnTheWay(path, false)) return false;
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = FALSE;
  return CreateDirectoryA(path, &attributes) != FALSE;
}

FileKind fileKind(const char* path) {
  if (linkOnTheWay(path, true)) return FileKind::Link;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::None;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::File;
}

int removeFile(const char* path) { return linkOnTheWay(path, false) ? -1 : _unlink(path); }

bool replaceWithTemporary(const char* temp, const char* target) {
  return !linkOnTheWay(temp, false) && !linkOnTheWay(target, false) &&
         MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool setFileTime(const char* path, int32_t t) {
  if (linkOnTheWay(path, true)) return false;
  struct _utimbuf times;
  times.actime = t;
  times.modtime = t;
  return _utime(path, &times) == 0;
}

namespace detail {

FILE* createNewFile(const char* path, bool* taken) {
  *taken = false;
  if (linkOnTheWay(path, false)) return nullptr;
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  FILE* f = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (!f) {
    if (fd < 0) {
      CloseHandle(handle);
    } else {
      _close(fd);
    }
    DeleteFileA(path);
  }
  return f;
}

unsigned long processId() { return GetCurrentProcessId(); }

}  // namespace detail

#if !defined(TOVI_COMPACT)
bool keepTemporaryAs(const char* temp, const char* target, const char* mark, char* kept, size_t size) {
  if (linkOnTheWay(temp, false) || linkOnTheWay(target, false)) return false;
  for (unsigned n = 0; n < 100; ++n) {
    std::string name = std::string(target) + mark + (n == 0 ? "" : std::to_string(n));
    if (name.size() + 1 > size) return false;
    // Without MOVEFILE_REPLACE_EXISTING an existing name makes it fail.
    if (MoveFileExA(temp, name.c_str(), 0)) {
      memcpy(kept, name.c_str(), name.size() + 1);
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

namespace {

// The output temporary that an interruption must take along (empty: none).
wchar_t liveTemporary[4096];

extern "C" void removeLiveTemporary(int sig) {
  if (liveTemporary[0] != L'\0') DeleteFileW(liveTemporary);
  signal(sig, SIG_DFL);
  raise(sig);
}

// A closed console window ends the process without a signal.
BOOL WINAPI onConsoleEvent(DWORD) {
  if (liveTemporary[0] != L'\0') DeleteFileW(liveTemporary);
  return FALSE;
}

void watchSignals(bool on) {
  for (int sig : {SIGINT, SIGTERM, SIGBREAK}) signal(sig, on ? removeLiveTemporary : SIG_DFL);
  SetConsoleCtrlHandler(onConsoleEvent, on ? TRUE : FALSE);
}

}  // namespace

FILE* createOutputTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  static unsigned long number = 0;
  const std::wstring base = target.filename().wstring();
  for (unsigned n = 0; n < 100; ++n) {
    temp = target;
    temp.replace_filename(L"~" + base + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(number++) + L".tmp");
    const std::wstring name = temp.wstring();
    if (name.size() >= sizeof liveTemporary / sizeof liveTemporary[0]) return nullptr;
    HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      errno = EACCES;
      return nullptr;
    }
    memcpy(liveTemporary, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    watchSignals(true);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    FILE* f = fd < 0 ? nullptr : _fdopen(fd, "w+b");
    if (!f) {
      if (fd < 0) {
        CloseHandle(handle);
      } else {
        _close(fd);
      }
      discardOutputTemporary(temp);
    }
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

bool replaceOutput(const std::filesystem::path& temp, const std::filesystem::path& target) {
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    errno = EACCES;
    return false;
  }
  liveTemporary[0] = L'\0';
  watchSignals(false);
  return true;
}

void discardOutputTemporary(const std::filesystem::path& temp) {
  DeleteFileW(temp.c_str());
  liveTemporary[0] = L'\0';
  watchSignals(false);
}
#endif

long timezoneSeconds() {
  _tzset();
  return _timezone;
}

// The stub (compact build) uses neither the memory query nor the name
// conversions; leaving them out keeps their imports out of its image.
#if !defined(TOVI_COMPACT)
uint32_t availablePhysicalMemory() {
  MEMORYSTATUS status;
  memset(&status, 0, sizeof status);
  GlobalMemoryStatus(&status);
  return static_cast<uint32_t>(status.dwAvailPhys);
}
#endif

void notifyShell(bool isDirectory, const char* path) {
  SHChangeNotify(isDirectory ? SHCNE_MKDIR : SHCNE_CREATE, SHCNF_PATHA, path, nullptr);
}

bool startThread(void (*fn)(void*), void* arg) { return _beginthread(fn, 0, arg) != static_cast<uintptr_t>(-1); }

void setRawNames(bool) {}

#if !defined(TOVI_COMPACT)
namespace {

struct ThreadStart {
  void (*fn)(void*);
  void* arg;
};

unsigned __stdcall threadMain(void* p) {
  const ThreadStart* s = static_cast<const ThreadStart*>(p);
  s->fn(s->arg);
  return 0;
}

}  // namespace

void runOnThreads(int count, void (*fn)(void*), void* arg) {
  ThreadStart start{fn, arg};
  HANDLE threads[MAXIMUM_WAIT_OBJECTS];
  DWORD started = 0;
  for (int i = 1; i < count && started < MAXIMUM_WAIT_OBJECTS; ++i) {
    const uintptr_t h = _beginthreadex(nullptr, 0, threadMain, &start, 0, nullptr);
    if (h == 0) break;
    threads[started++] = reinterpret_cast<HANDLE>(h);
  }
  fn(arg);
  if (started > 0) WaitForMultipleObjects(started, threads, TRUE, INFINITE);
  for (DWORD i = 0; i < started; ++i) CloseHandle(threads[i]);
}

int processorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}
#endif

#if !defined(TOVI_COMPACT)
namespace {

constexpr UINT kShiftJis = 932;

// Converts through UTF-16; false when a character does not convert (unless
// lossy) or the result does not fit out (size - 1 bytes and a terminator).
bool convert(UINT from, UINT to, const char* in, size_t length, char* out, size_t size, size_t* written,
             bool lossy) {
  if (size == 0) return false;
  out[0] = '\0';
  if (written) *written = 0;
  if (length == 0) return true;
  int wideCount = MultiByteToWideChar(from, lossy ? 0 : MB_ERR_INVALID_CHARS, in, static_cast<int>(length), nullptr, 0);
  if (wideCount <= 0) return false;
  auto* wide = static_cast<wchar_t*>(malloc(static_cast<size_t>(wideCount) * sizeof(wchar_t)));
  if (!wide) return false;
  MultiByteToWideChar(from, lossy ? 0 : MB_ERR_INVALID_CHARS, in, static_cast<int>(length), wide, wideCount);
  BOOL usedDefault = FALSE;
  // The UTF-8 code page takes no default-character query.
  BOOL* usedDefaultPtr = to == CP_UTF8 ? nullptr : &usedDefault;
  DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(to, flags, wide, wideCount, out, static_cast<int>(size - 1), nullptr, usedDefaultPtr);
  free(wide);
  if (n <= 0) {
    out[0] = '\0';
    return false;
  }
  out[n] = '\0';
  if (written) *written = static_cast<size_t>(n);
  return lossy || !usedDefault;
}

}  // namespace

size_t sjisToUtf8(const char* sjis, size_t length, char* out, size_t size) {
  size_t written = 0;
  if (!convert(kShiftJis, CP_UTF8, sjis, length, out, size, &written, true)) return 0;
  return written;
}

bool utf8ToSjis(const char* utf8, size_t length, char* out, size_t size, size_t* written) {
  return convert(CP_UTF8, kShiftJis, utf8, length, out, size, written, false);
}
#endif

}  // namespace tovi::platform
