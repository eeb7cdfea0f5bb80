// The thin operating-system layer under the portable core.
//
// Every path handed to these functions is a byte string in the archive's code
// page (Shift_JIS, with escaped units for what it lacks), "/" or "\"
// separated, at most 259 bytes. On Windows it is converted to UTF-16 for the
// wide functions, so the result is the same on every ANSI code page; on POSIX
// it is converted to UTF-8 unless raw names were asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#if !defined(TOVI_COMPACT)
#include <filesystem>
#include <string>
#endif

#if defined(TOVI_COMPACT) && defined(_WIN32)
#include <cstring>
// The stub calls these few runtime functions through the import table
// itself: as the runtime's headers declare them, each call goes through a
// jump of its own (8 bytes), longer than the direct calls of a function
// called once or twice.
extern "C" {
__declspec(dllimport) int __cdecl fclose(FILE* file);
__declspec(dllimport) int __cdecl ferror(FILE* file);
__declspec(dllimport) int __cdecl fgetpos(FILE* file, fpos_t* position);
__declspec(dllimport) int __cdecl fsetpos(FILE* file, const fpos_t* position);
__declspec(dllimport) int __cdecl memcmp(const void* a, const void* b, size_t size);
__declspec(dllimport) int __cdecl strcmp(const char* a, const char* b);
}
#endif

namespace tovi::platform {

constexpr size_t kMaxPath = 260;

// The current directory into buf (kMaxPath bytes); false when it does not fit.
bool currentDirectory(char* buf, size_t size);
// The Windows directory ("C:\Windows" on POSIX, where there is none).
bool windowsDirectory(char* buf, size_t size);
bool setCurrentDirectory(const char* path);
// false also when a link is on the way (see below).
bool createDirectory(const char* path);

// Paths relative to the current directory (the destination during a run)
// are handled "from the destination down": every folder on the way is
// opened without following a link (POSIX: openat with O_NOFOLLOW; Windows:
// a folder with FILE_ATTRIBUTE_REPARSE_POINT is refused), so no operation
// here creates, writes, renames or removes anything through a symbolic link
// or a junction inside the destination. Absolute paths are the user's own
// choice (the destination and the folders above it) and are taken as given.

// Link: the path itself, or a folder on its way, is a link or reparse point.
enum class FileKind { None, File, Directory, Link };
FileKind fileKind(const char* path);

// Whether the file at `path` was last modified before `t` (seconds since
// 1970, UTC); false when there is no such file or a link is on the way.
bool fileOlderThan(const char* path, int32_t t);

// The UTC calendar of t (seconds since 1970) laid out as Windows' SYSTEMTIME:
// year, month (1-12), day of the week, day (1-31), hour, minute, second,
// milliseconds.
void utcCalendar(int32_t t, uint16_t fields[8]);

int removeFile(const char* path);
// Sets access and modification time to t (seconds since 1970, UTC).
bool setFileTime(const char* path, int32_t t);

// Temporary files: a new file under a unique name in the folder of `target`,
// created exclusively (O_EXCL / CREATE_NEW: never an existing file, never a
// link), its name written to `temp` (`size` bytes). Null when none can be
// made (a missing folder, a link on the way, no room, no free name).
FILE* createTemporary(const char* target, char* temp, size_t size);
// Moves a finished temporary file to `target`, replacing a file there.
// false when it cannot (the target is a directory, a link is on the way).
bool replaceWithTemporary(const char* temp, const char* target);
#if !defined(TOVI_COMPACT)
// Gives a temporary file the name `target` + `mark` (or with a number
// behind it) that no file has yet; nothing that exists is replaced. The
// name taken goes to `kept`. false when no free name fits.
bool keepTemporaryAs(const char* temp, const char* target, const char* mark, char* kept, size_t size);
#endif

// Positions in a stdio stream in 64 bits: long is 32 bits on Windows, and
// archives and SFX files pass 2 GiB.
bool seekFile(FILE* f, uint64_t offset);
// false when the position cannot be told.
bool tellFile(FILE* f, uint64_t& offset);
// The length of a file open for reading (what is still buffered for
// writing is not counted); the position stays.
bool fileLength(FILE* f, uint64_t& length);
#if !defined(TOVI_COMPACT)
// Flushes the stream and cuts the file to `size` bytes.
bool truncateFile(FILE* f, uint64_t size);
#endif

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

// Runs fn(arg) on `count` threads at once, the calling thread being one of
// them, and returns when every run has returned. Threads that cannot be
// started are left out, so fn must share its work out itself.
void runOnThreads(int count, void (*fn)(void*), void* arg);
// Processors this process may run on (at least 1).
int processorCount();

// POSIX only: keep entry names as stored bytes instead of converting
// Shift_JIS to UTF-8. Ignored on Windows.
void setRawNames(bool raw);

// Archive names and texts are Shift_JIS (code page 932) bytes that may hold
// escaped UTF-16 units for characters code page 932 lacks (base/text.h). The
// conversions below are the only place where they become characters; every
// one uses code page 932's own mapping both ways (0x8160 is U+FF5E, the NEC
// row-13 characters and half-width katakana included).

// Archive bytes to UTF-16. What does not convert becomes U+FFFD and clears
// *exact. Writes at most size - 1 units and a terminator; returns the units
// written.
size_t archiveToWide(const char* text, size_t length, uint16_t* out, size_t size, bool* exact = nullptr);
// UTF-16 to archive bytes: a character that code page 932 holds exactly (it
// reads back as the same character) as Shift_JIS, any other as escaped
// units. Takes `count` units, or with SIZE_MAX a text up to its terminator.
// False when the result (and a terminator) does not fit.
bool wideToArchive(const uint16_t* text, size_t count, char* out, size_t size, size_t* written);

// Archive bytes to UTF-8 for display. Bytes that do not convert are
// replaced by U+FFFD. Writes at most size - 1 bytes and a terminator; returns
// the length written.
size_t sjisToUtf8(const char* sjis, size_t length, char* out, size_t size);
#if !defined(TOVI_COMPACT)
// UTF-8 to plain Shift_JIS (no escaped units); false when a character has no
// Shift_JIS form or the result does not fit.
bool utf8ToSjis(const char* utf8, size_t length, char* out, size_t size, size_t* written);
#endif
// UTF-8 to archive bytes, keeping every character (escaped where code page
// 932 lacks it); false for invalid UTF-8 or when the result does not fit.
bool utf8ToArchive(const char* utf8, size_t length, char* out, size_t size, size_t* written);

#if !defined(TOVI_COMPACT)
// The tool's own output files (named on its command line, local names): the
// same exclusive, unique temporary file beside `target`, open for reading
// and writing. While it exists it is removed when the process is ended by
// SIGINT, SIGTERM or SIGHUP (Windows: Ctrl-C, Ctrl-Break, a closed console).
// One such file at a time.
FILE* createOutputTemporary(const std::filesystem::path& target, std::filesystem::path& temp);
// Closes nothing: the caller closes the file first. Renames it over
// `target` (a link there is replaced, not followed); false when it cannot.
bool replaceOutput(const std::filesystem::path& temp, const std::filesystem::path& target);
// Removes the temporary file after a failure.
void discardOutputTemporary(const std::filesystem::path& temp);

// The tool's own surroundings; local names, not archive bytes.

// Opens a local file for reading ("rb").
FILE* openLocalFile(const std::filesystem::path& path);
// Makes the folder `dir` (a local name from the command line) the current
// directory; false with errno set when it cannot.
bool enterLocalDirectory(const char* dir);
// The folder of this program with a trailing separator; empty when unknown.
std::string programDirectory();
// Whether the stream is a terminal (a console on Windows).
bool isTerminal(FILE* f);
// Columns of the terminal the standard output goes to; 0 when unknown.
size_t terminalColumns();
// Calls onStop(signal) from a signal handler when the process is asked to
// stop: SIGINT, SIGTERM or SIGHUP (Windows: SIGINT, SIGTERM, SIGBREAK),
// until releaseStopSignals puts the earlier handlers back. Calls read or
// write on again after the handler has run.
void catchStopSignals(void (*onStop)(int signal));
void releaseStopSignals();
// Sets the tool's process up: a write past a file-size limit fails with an
// error (EFBIG) instead of ending the process (SIGXFSZ), so that the
// temporary files are removed as after any failed write.
void prepareToolProcess();
// Whether the user reads Japanese: on POSIX systems the first of LC_ALL,
// LC_MESSAGES and LANG that is set names a Japanese locale; on Windows the
// user interface language is Japanese. The tool's messages follow it as the
// stub's do.
bool userReadsJapanese();
#endif

}  // namespace tovi::platform
