// The operating-system layer on Windows: the "A" functions of kernel32 and
// shell32 and the msvcrt runtime. Paths are Shift_JIS byte strings in the
// ANSI code page, handed over as they are.
#include "platform/platform.h"

#include <windows.h>
#include <shlobj.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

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

bool createDirectory(const char* path) {
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = FALSE;
  return CreateDirectoryA(path, &attributes) != FALSE;
}

FileKind fileKind(const char* path) {
  struct _stat st;
  if (_stat(path, &st) != 0) return FileKind::None;
  return (st.st_mode & _S_IFMT) == _S_IFDIR ? FileKind::Directory : FileKind::File;
}

FILE* openFile(const char* path, const char* mode) { return fopen(path, mode); }

int removeFile(const char* path) { return _unlink(path); }

bool renameFile(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool setFileTime(const char* path, int32_t t) {
  struct _utimbuf times;
  times.actime = t;
  times.modtime = t;
  return _utime(path, &times) == 0;
}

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
