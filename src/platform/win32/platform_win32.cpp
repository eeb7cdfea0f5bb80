// The operating-system layer on Windows: the wide ("W") functions of
// kernel32 and shell32 and the msvcrt runtime. Paths arrive as archive bytes
// and are converted to UTF-16 here, with code page 932 whatever the ANSI code
// page of the system is.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <signal.h>

#include <windows.h>
#include <shlobj.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#if !defined(TOVI_COMPACT)
#include <direct.h>

#include <iterator>
#include <string>
#endif

#include "base/text.h"
#include "platform/internal.h"
#include "platform/win32/wide_text.h"

namespace tovi::platform {
namespace {

constexpr UINT kShiftJis = 932;

// A path as the wide functions take it; each archive byte gives at most one
// unit, so kMaxPath units hold any path of the core. A longer one becomes
// the empty path, which every call refuses: cut short, it would name
// another file or folder.
struct WidePath;
void convert(const char* path, WidePath& wide);

struct WidePath {
  wchar_t buf[kMaxPath];
  WidePath() = default;
  explicit WidePath(const char* path) { convert(path, *this); }
  const wchar_t* c_str() const { return buf; }
};

// The conversion, shared by the constructor and the walk below; a free
// function, whose two arguments the compiler passes in registers (a member
// took the path on the stack).
void convert(const char* path, WidePath& wide) {
  const size_t length = strlen(path);
  wide.buf[0] = L'\0';
  if (length < kMaxPath) archiveToWide(path, length, reinterpret_cast<uint16_t*>(wide.buf), kMaxPath);
}

// A path the system gave back (`length` units, or up to its terminator with
// SIZE_MAX) as archive bytes; the caller has refused an empty one.
bool fromWide(const wchar_t* wide, size_t length, char* buf, size_t size) {
  return wideToArchive(reinterpret_cast<const uint16_t*>(wide), length, buf, size, nullptr);
}

}  // namespace

bool currentDirectory(char* buf, size_t size) {
  wchar_t wide[kMaxPath];
  // 0 when the call fails (an empty path is none), kMaxPath and more when
  // the path does not fit: one comparison for both.
  const DWORD n = GetCurrentDirectoryW(kMaxPath, wide);
  return n - 1 < kMaxPath - 1 && fromWide(wide, n, buf, size);
}

bool specialFolder(HWND owner, int csidl, char* buf, size_t size) {
  wchar_t wide[MAX_PATH];
  while (!SHGetSpecialFolderPathW(owner, wide, csidl, FALSE)) {
    if (csidl != CSIDL_COMMON_PROGRAMS) return false;
    csidl = CSIDL_PROGRAMS;
  }
  return wide[0] != L'\0' && fromWide(wide, SIZE_MAX, buf, size);
}

// Through shell32, which the stub imports anyway: one kernel32 import fewer.
bool windowsDirectory(char* buf, size_t size) { return specialFolder(nullptr, CSIDL_WINDOWS, buf, size); }

bool setCurrentDirectory(const char* path) { return SetCurrentDirectoryW(WidePath(path).c_str()) != FALSE; }

namespace {

// GetFileAttributesExW serves every query, so the image imports one function
// for them, not two.
DWORD attributesOf(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExW(path, GetFileExInfoStandard, &data) ? data.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// Whether a folder on the way to a relative path (and, with `withLeaf`, the
// path itself) is a reparse point: a symbolic link, a junction, a mount
// point. The walk goes over the UTF-16 path that the calls are handed,
// splitting it where the system does (at every "/" and backslash), and stops at the
// first level that does not exist, since nothing behind it can. The
// destination and above (an absolute path) are the user's own, taken as
// given; a path too long to convert counts as a link. The path converted
// goes to `wide`, for the caller's own call: one conversion for both. The
// path comes first, as in the callers' own arguments, so that it stays where
// they received it.
bool linkOnTheWay(const char* path, WidePath& wide, bool withLeaf) {
  convert(path, wide);
  wchar_t* const w = wide.buf;
  if (w[0] == L'\0') return path[0] != '\0';
  if (w[0] == L'/' || w[0] == L'\\' || w[1] == L':') return false;
  for (size_t i = 1;; ++i) {
    const wchar_t c = w[i];
    if (c == L'\0' ? withLeaf : (c == L'/' || c == L'\\')) {
      w[i] = L'\0';
      const DWORD attributes = attributesOf(w);
      w[i] = c;
      if (attributes == INVALID_FILE_ATTRIBUTES) return false;
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    }
    if (c == L'\0') return false;
  }
}

}  // namespace

bool createDirectory(const char* path) {
  WidePath wide;
  return !linkOnTheWay(path, wide, false) && CreateDirectoryW(wide.c_str(), nullptr) != FALSE;
}

FileKind fileKind(const char* path) {
  WidePath wide;
  if (linkOnTheWay(path, wide, true)) return FileKind::Link;
  const DWORD attributes = attributesOf(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::None;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::File;
}

// Seconds since 1970 as a FILETIME counts, 100 ns from 1601: the seconds
// multiplied alone (one 32-bit by 32-bit multiplication), 1970 added behind.
constexpr uint64_t ticksOf(int32_t t) { return static_cast<uint64_t>(int64_t{t} * 10000000 + 116444736000000000); }

bool fileOlderThan(const char* path, int32_t t) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  WidePath wide;
  if (linkOnTheWay(path, wide, true) || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  // Compared in the file system's unit (100 ns since 1601): a
  // multiplication, where seconds would need a 64-bit division.
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  return ticks < ticksOf(t);
}

int removeFile(const char* path) {
  WidePath wide;
  return linkOnTheWay(path, wide, false) || !DeleteFileW(wide.c_str()) ? -1 : 0;
}

bool replaceWithTemporary(const char* temp, const char* target) {
  WidePath wideTemp, wideTarget;
  if (linkOnTheWay(temp, wideTemp, false) || linkOnTheWay(target, wideTarget, false)) return false;
  // A read-only file stays (Windows refuses to replace one; Wine would).
  const DWORD attributes = attributesOf(wideTarget.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  return MoveFileExW(wideTemp.c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void utcCalendar(int32_t t, uint16_t fields[8]) {
  const uint64_t ticks = ticksOf(t);
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  static_assert(sizeof(SYSTEMTIME) == 16);
  FileTimeToSystemTime(&time, reinterpret_cast<SYSTEMTIME*>(fields));
}

bool setFileTime(const char* path, int32_t t) {
  WidePath wide;
  if (linkOnTheWay(path, wide, true)) return false;
  struct _utimbuf times;
  times.actime = t;
  times.modtime = t;
  return _wutime(wide.c_str(), &times) == 0;
}

namespace detail {

FILE* createNewFile(const char* path, bool* taken) {
  *taken = false;
  WidePath wide;
  if (linkOnTheWay(path, wide, false)) return nullptr;
  // The runtime's own open: CREATE_NEW, no sharing, a handle no child
  // inherits, and a plain (writable) file, in fewer imports than
  // CreateFileW with _open_osfhandle.
  const int fd = _wsopen(wide.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYRW,
                         _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    // In use when something has the name, as with EEXIST; asked of the file
    // system, which spares the image msvcrt's errno import.
    *taken = attributesOf(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
    return nullptr;
  }
  FILE* f = _fdopen(fd, "wb");
  if (!f) {
    _close(fd);
    DeleteFileW(wide.c_str());
  }
  return f;
}

unsigned long processId() { return GetCurrentProcessId(); }

}  // namespace detail

#if !defined(TOVI_COMPACT)
bool keepTemporaryAs(const char* temp, const char* target, const char* mark, char* kept, size_t size) {
  WidePath wideTemp, wideTarget;
  if (linkOnTheWay(temp, wideTemp, false) || linkOnTheWay(target, wideTarget, false)) return false;
  for (unsigned n = 0; n < 100; ++n) {
    std::string name = std::string(target) + mark + (n == 0 ? "" : std::to_string(n));
    if (name.size() + 1 > size) return false;
    // Without MOVEFILE_REPLACE_EXISTING an existing name makes it fail.
    if (MoveFileExW(wideTemp.c_str(), WidePath(name.c_str()).c_str(), 0)) {
      memcpy(kept, name.c_str(), name.size() + 1);
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

namespace {

// The signals that ask the process to stop: Ctrl-C, a plain kill,
// Ctrl-Break.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGBREAK};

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
  for (int sig : kStopSignals) signal(sig, on ? removeLiveTemporary : SIG_DFL);
  SetConsoleCtrlHandler(onConsoleEvent, on ? TRUE : FALSE);
}

}  // namespace

FILE* createOutputTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  const std::wstring stem = target.filename().wstring() + L".";
  std::wstring leaf(stem.size() + detail::kTemporaryLeafExtra, L'\0');
  for (unsigned n = 0; n < detail::kTemporaryTries; ++n) {
    detail::temporaryLeaf(stem.data(), stem.size(), leaf.data());
    temp = target;
    temp.replace_filename(leaf.c_str());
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

FILE* openLocalFile(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"rb"); }

bool enterLocalDirectory(const char* dir) { return _chdir(dir) == 0; }

std::string programDirectory() {
  char path[4096] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return "";
  const std::string p(path, n);
  const size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? "" : p.substr(0, slash + 1);
}

bool isTerminal(FILE* f) { return _isatty(_fileno(f)) != 0; }

size_t terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<size_t>(columns) : 0;
}

namespace {
void (*handlersBeforeStop[std::size(kStopSignals)])(int);
}  // namespace

void catchStopSignals(void (*onStop)(int signal)) {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) handlersBeforeStop[i] = signal(kStopSignals[i], onStop);
}

void releaseStopSignals() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) signal(kStopSignals[i], handlersBeforeStop[i]);
}

void prepareToolProcess() {}

bool userReadsJapanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }
#endif

// msvcrt's fpos_t is a 64-bit byte offset; fsetpos and fgetpos are plain
// imports, where _fseeki64 would link an emulation into the stub.
bool seekFile(FILE* f, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  const fpos_t at = static_cast<fpos_t>(offset);
  return fsetpos(f, &at) == 0;
}

bool tellFile(FILE* f, uint64_t& offset) {
  fpos_t at;  // read only when fgetpos succeeded, which set it
  if (fgetpos(f, &at) != 0 || at < 0) return false;
  offset = static_cast<uint64_t>(at);
  return true;
}

bool fileLength(FILE* f, uint64_t& length) {
  // The descriptor read from msvcrt's FILE, whose layout is fixed (its
  // headers once read it so in a macro): one import fewer than _fileno.
  const __int64 at = _filelengthi64(f->_file);
  if (at < 0) return false;
  length = static_cast<uint64_t>(at);
  return true;
}

#if !defined(TOVI_COMPACT)
bool truncateFile(FILE* f, uint64_t size) {
  return fflush(f) == 0 && _chsize_s(_fileno(f), static_cast<__int64>(size)) == 0;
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

// Out of line: its two callers would each carry the conversion and the
// import's call (and its relocation).
[[gnu::noinline]] void notifyShell(bool isDirectory, const char* path) {
  SHChangeNotify(isDirectory ? SHCNE_MKDIR : SHCNE_CREATE, SHCNF_PATHW, WidePath(path).c_str(), nullptr);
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

void widen(const char* bytes, WideText& wide) {
  archiveToWide(bytes, strlen(bytes), reinterpret_cast<uint16_t*>(wide.text), sizeof wide.text / sizeof wide.text[0]);
}

size_t archiveToWide(const char* text, size_t length, uint16_t* out, size_t size, bool* exact) {
  if (size == 0) return 0;
  auto* wide = reinterpret_cast<wchar_t*>(out);
  size_t n = 0;
  bool allConverted = true;
  const char* const end = text + length;
  while (text < end && n + 1 < size) {
    const auto rest = static_cast<size_t>(end - text);
    const size_t run = plainRunLength(text, rest);
    if (run > 0) {
      // Invalid bytes become U+FFFD or the code page's default character;
      // the strict pass tells whether there were any.
      int got = MultiByteToWideChar(kShiftJis, 0, text, static_cast<int>(run), wide + n, static_cast<int>(size - 1 - n));
      if (got <= 0) return out[n] = 0, n;
      if (exact && !MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, text, static_cast<int>(run), nullptr, 0)) {
        allConverted = false;
      }
      n += static_cast<size_t>(got);
      text += run;
      continue;
    }
    uint16_t unit;
    if (unescapeUnit(text, rest, &unit)) {
      out[n++] = unit;
      text += kEscapedUnitBytes;
    } else {
      out[n++] = 0xFFFD;
      allConverted = false;
      text += rest > 1 ? 2 : 1;
    }
  }
  out[n] = 0;
  if (exact) *exact = allConverted;
  return n;
}

bool wideToArchive(const uint16_t* text, size_t count, char* out, size_t size, size_t* written) {
  if (written) *written = 0;
  if (size == 0) return false;
  size_t n = 0;
  // Unit by unit: code page 932 has no character beyond the basic plane, so
  // both halves of a surrogate pair are escaped, as a lone one is.
  for (size_t i = 0; i < count && (text[i] != 0 || count != SIZE_MAX); ++i) {
    const auto* c = reinterpret_cast<const wchar_t*>(text + i);
    // Code page 932's bytes for the character, kept only when they read back
    // as the same character; else the escaped unit.
    char bytes[kEscapedUnitBytes];
    BOOL usedDefault = FALSE;
    int byteCount =
        WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, c, 1, bytes, sizeof bytes, nullptr, &usedDefault);
    wchar_t back[2];
    if (byteCount <= 0 || usedDefault ||
        MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, bytes, byteCount, back, 2) != 1 || back[0] != c[0]) {
      escapeUnit(text[i], bytes);
      byteCount = static_cast<int>(kEscapedUnitBytes);
    }
    if (n + static_cast<size_t>(byteCount) + 1 > size) {
      out[n] = '\0';
      return false;
    }
    memcpy(out + n, bytes, static_cast<size_t>(byteCount));
    n += static_cast<size_t>(byteCount);
  }
  out[n] = '\0';
  if (written) *written = n;
  return true;
}

#if !defined(TOVI_COMPACT)
size_t sjisToUtf8(const char* sjis, size_t length, char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = '\0';
  auto* wide = static_cast<uint16_t*>(malloc((length + 1) * sizeof(uint16_t)));
  if (!wide) return 0;
  const size_t units = archiveToWide(sjis, length, wide, length + 1);
  int n = units == 0 ? 0
                     : WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<wchar_t*>(wide), static_cast<int>(units), out,
                                           static_cast<int>(size - 1), nullptr, nullptr);
  free(wide);
  if (n < 0) n = 0;
  out[n] = '\0';
  return static_cast<size_t>(n);
}

namespace {

// UTF-8 to UTF-16 in a new buffer (free it); null for invalid UTF-8.
wchar_t* wideOfUtf8(const char* utf8, size_t length, int* units) {
  *units = 0;
  auto* wide = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
  if (!wide) return nullptr;
  if (length > 0) {
    *units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(length), wide,
                                 static_cast<int>(length));
    if (*units <= 0) {
      free(wide);
      return nullptr;
    }
  }
  return wide;
}

}  // namespace

bool utf8ToArchive(const char* utf8, size_t length, char* out, size_t size, size_t* written) {
  if (written) *written = 0;
  if (size == 0) return false;
  out[0] = '\0';
  int units = 0;
  wchar_t* wide = wideOfUtf8(utf8, length, &units);
  if (!wide) return false;
  const bool ok = wideToArchive(reinterpret_cast<uint16_t*>(wide), static_cast<size_t>(units), out, size, written);
  free(wide);
  return ok;
}
#endif

}  // namespace tovi::platform
