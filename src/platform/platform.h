// The thin operating-system layer under the portable core.
//
// Every path handed to these functions is a byte string in the archive's code
// page (Shift_JIS), "/" or "\" separated, at most 259 bytes. On Windows the
// "A" functions take it as it is; on POSIX it is converted to UTF-8 (CP932)
// unless raw names were asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tovi::platform {

constexpr size_t kMaxPath = 260;

// The current directory into buf (kMaxPath bytes); false when it does not fit.
bool currentDirectory(char* buf, size_t size);
// The Windows directory ("C:\Windows" on POSIX, where there is none).
bool windowsDirectory(char* buf, size_t size);
bool setCurrentDirectory(const char* path);
bool createDirectory(const char* path);

enum class FileKind { None, File, Directory };
FileKind fileKind(const char* path);

FILE* openFile(const char* path, const char* mode);
int removeFile(const char* path);
// Gives a file a new name, replacing a file of that name; false when it
// cannot (the target is a directory, or lies on another volume).
bool renameFile(const char* from, const char* to);
// Sets access and modification time to t (seconds since 1970, UTC).
bool setFileTime(const char* path, int32_t t);

// Seconds to add to local standard time to get UTC (the runtime's timezone
// after tzset), daylight saving time not applied.
long timezoneSeconds();
// Available physical memory in bytes, saturated at 4 GiB - 1; 0 when unknown.
uint32_t availablePhysicalMemory();

// Tells the shell of a new directory (relative path, "/" separated) or a new
// file (absolute path, "\" separated). No-op outside Windows.
void notifyShell(bool isDirectory, const char* path);

// Starts fn(arg) on a new detached thread; false when it cannot be started.
bool startThread(void (*fn)(void*), void* arg);

// POSIX only: keep entry names as stored bytes instead of converting
// Shift_JIS to UTF-8. Ignored on Windows.
void setRawNames(bool raw);

// Shift_JIS (CP932) to UTF-8 for display. Bytes that do not convert are
// replaced by U+FFFD. Writes at most size - 1 bytes and a terminator; returns
// the length written.
size_t sjisToUtf8(const char* sjis, size_t length, char* out, size_t size);
// UTF-8 to Shift_JIS; false when a character has no Shift_JIS form or the
// result does not fit.
bool utf8ToSjis(const char* utf8, size_t length, char* out, size_t size, size_t* written);

}  // namespace tovi::platform
