/* Preloaded into a program under test (LD_PRELOAD): counts how often the
   file named by TOVI_COUNT_OPENS is opened, through stdio or the system
   calls, and writes the count to the file named by TOVI_COUNT_OPENS_OUT when
   the program ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Count of matching opens in this process, written out by report at exit. */
static int opens;

/* The variable is read on every call, and only a byte-for-byte match counts. The same file reached
   through a relative path or a link is not counted. A null path or an unset variable counts
   nothing. */
static void count(const char* path) {
  const char* watched = getenv("TOVI_COUNT_OPENS");
  if (path && watched && strcmp(path, watched) == 0) ++opens;
}

/* Runs when the library is unloaded at program exit; nothing is written unless
   TOVI_COUNT_OPENS_OUT is set. */
__attribute__((destructor)) static void report(void) {
  const char* out = getenv("TOVI_COUNT_OPENS_OUT");
  if (!out) return;
  /* The output file is opened through the next open, not this library's own wrapper, so writing
     the count is not itself counted. */
  int (*real_open)(const char*, int, ...);
  *(void**)&real_open = dlsym(RTLD_NEXT, "open");
  char text[32];
  /* The text holds at most an int's digits and a newline, well under 32 bytes. */
  const int n = snprintf(text, sizeof text, "%d\n", opens);
  const int fd = real_open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, text, (size_t)n) != n) {
  }
  close(fd);
}

/* Each wrapper has libc's name, so with the library preloaded the program's calls land here. The
   next definition is looked up through RTLD_NEXT on every call, the path is counted, and the call
   is forwarded unchanged. The open wrappers fetch the mode argument only when O_CREAT is set. */
#define FORWARD_FOPEN(name)                                                      \
  FILE* name(const char* path, const char* mode) {                               \
    FILE* (*real)(const char*, const char*);                                     \
    *(void**)&real = dlsym(RTLD_NEXT, #name);                                    \
    count(path);                                                                 \
    return real(path, mode);                                                     \
  }
/* The 64 forms are wrapped as well, since a large-file build calls those names instead of the
   plain ones. */
FORWARD_FOPEN(fopen)
FORWARD_FOPEN(fopen64)

#define FORWARD_OPEN(name)                                                       \
  int name(const char* path, int flags, ...) {                                   \
    int (*real)(const char*, int, ...);                                          \
    *(void**)&real = dlsym(RTLD_NEXT, #name);                                    \
    mode_t mode = 0;                                                             \
    if (flags & O_CREAT) {                                                       \
      va_list args;                                                              \
      va_start(args, flags);                                                     \
      mode = va_arg(args, mode_t);                                               \
      va_end(args);                                                              \
    }                                                                            \
    count(path);                                                                 \
    return real(path, flags, mode);                                              \
  }
FORWARD_OPEN(open)
FORWARD_OPEN(open64)

#define FORWARD_OPENAT(name)                                                     \
  int name(int dir, const char* path, int flags, ...) {                          \
    int (*real)(int, const char*, int, ...);                                     \
    *(void**)&real = dlsym(RTLD_NEXT, #name);                                    \
    mode_t mode = 0;                                                             \
    if (flags & O_CREAT) {                                                       \
      va_list args;                                                              \
      va_start(args, flags);                                                     \
      mode = va_arg(args, mode_t);                                               \
      va_end(args);                                                              \
    }                                                                            \
    count(path);                                                                 \
    return real(dir, path, flags, mode);                                         \
  }
FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)
