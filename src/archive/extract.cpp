#include "archive/extract.h"

#include <cstdlib>
#include <cstring>

#include "decode/decode.h"
#include "sfx/session.h"
#include "sfx/text.h"

namespace tovi {
namespace {

// The texts of the message boxes, Shift_JIS.
// "ファイル " ... " が壊れています。": the file ... is broken.
constexpr char kCorruptBefore[] = "\x83\x74\x83\x40\x83\x43\x83\x8b ";
constexpr char kCorruptAfter[] = " \x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42";
// "ファイル " ... " を書き込めません。": the file ... cannot be written.
constexpr char kWriteFailedAfter[] = " \x82\xf0\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "フォルダを作成できません": the folder cannot be created.
constexpr char kFolderCannotBeCreated[] =
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";

// A new file that must not exist yet. The C runtime of Windows knows no
// exclusive mode; there the name is checked just before.
#ifdef _WIN32
constexpr char kCreateMode[] = "wb";
#else
constexpr char kCreateMode[] = "wbx";
#endif

// Name of the file being written, beside its final place.
constexpr char kTemporaryName[] = "~tovisfx";
constexpr unsigned kTemporaryTries = 100;

void showFileMessage(SfxSession& s, MessageKind kind, const char* path, const char* after) {
  char text[platform::kMaxPath + 64];
  copyText(text, sizeof text, kCorruptBefore);
  appendText(text, sizeof text, path);
  appendText(text, sizeof text, after);
  if (s.host) s.host->showMessage(kind, text);
}

void skipped(SfxSession& s, const char* path, const char* reason) {
  if (s.host) s.host->entrySkipped(path, reason);
}

// The reason given with a skipped entry. The stub's host shows no reasons:
// the compact build leaves their texts out.
constexpr const char* skipReason(const char* text) {
#if defined(TOVI_COMPACT)
  (void)text;
  return "";
#else
  return text;
#endif
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The last "/" of the text, or null (strrchr, one import less in the stub).
const char* lastSlash(const char* text) {
  const char* found = nullptr;
  for (; *text != '\0'; ++text) {
    if (*text == '/') found = text;
  }
  return found;
}

// A component that is "." or "..", or that Windows trims to one of them
// (trailing dots and blanks are dropped there).
bool isDotComponent(const char* begin, const char* end) {
  bool dot = false;
  for (const char* p = begin; p < end; ++p) {
    if (*p == '.') {
      dot = true;
    } else if (*p != ' ') {
      return false;
    }
  }
  return dot;
}

// Fills `temp` with the n-th temporary name in the directory of `path`, or in
// the destination itself when that would not fit. False when neither fits.
bool temporaryName(const char* path, unsigned n, char* temp, size_t size) {
  char leaf[32] = {};
  // n below kTemporaryTries: at most two digits.
  size_t k = strlen(kTemporaryName);
  memcpy(leaf, kTemporaryName, k);
  if (n >= 10) leaf[k++] = static_cast<char>('0' + n / 10);
  leaf[k++] = static_cast<char>('0' + n % 10);
  memcpy(leaf + k, ".tmp", 5);

  const char* slash = lastSlash(path);
  size_t dirLength = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  if (dirLength + strlen(leaf) + 1 > size) dirLength = 0;
  if (dirLength + strlen(leaf) + 1 > size) return false;
  memcpy(temp, path, dirLength);
  temp[dirLength] = '\0';
  return appendText(temp, size, leaf);
}

// Creates a fresh temporary file for `path`. Null when none can be created
// (a missing directory, no room, no free name).
FILE* createTemporary(const char* path, char* temp, size_t size) {
  for (unsigned n = 0; n < kTemporaryTries; ++n) {
    if (!temporaryName(path, n, temp, size)) return nullptr;
    if (platform::fileKind(temp) != platform::FileKind::None) continue;
    FILE* f = platform::openFile(temp, kCreateMode);
    if (f) return f;
    // A name taken between the test and the open is passed over; any other
    // failure will not go away with another name.
    if (platform::fileKind(temp) == platform::FileKind::None) return nullptr;
  }
  return nullptr;
}

// Moves the finished file to its place, replacing an older file there.
bool moveIntoPlace(SfxSession& s, const char* temp, const char* path) {
  if (platform::renameFile(temp, path)) return true;
  // The temporary file may lie in the destination itself, with the
  // directories of the entry still missing.
  createParentDirectories(s, path);
  return platform::renameFile(temp, path);
}

}  // namespace

void sanitizeEntryPath(char* path, char separator) {
  // Stage 1: runs of dots and separators at the start, and behind every
  // separator or ":" that is followed by a dot.
  bool strip = path[0] == separator || path[0] == '.';
  size_t i = 0;
  while (path[i] != '\0') {
    const char c = path[i];
    if (strip) {
      if (c == separator || c == '.') {
        moveTextDown(path + i, path + i + 1);
        continue;
      }
      strip = false;
      ++i;
      continue;
    }
    if ((c == separator || c == ':') && path[i + 1] == '.') strip = true;
    ++i;
  }
  // Stage 2: a drive prefix, then every separator in front of the rest (one
  // alone would leave "C://x" absolute).
  size_t drop = 0;
  if (path[0] != '\0' && path[1] == ':') drop = 2;
  while (path[drop] == separator) ++drop;
  if (drop > 0) moveTextDown(path, path + drop);
}

bool isContainedPath(const char* path) {
  if (isSeparator(path[0])) return false;
  if (path[0] != '\0' && path[1] == ':') return false;
  const char* begin = path;
  for (const char* p = path;; ++p) {
    if (*p == '\0' || isSeparator(*p)) {
      if (isDotComponent(begin, p)) return false;
      if (*p == '\0') return true;
      begin = p + 1;
    }
  }
}

bool createParentDirectories(SfxSession& s, const char* path) {
  char cut[platform::kMaxPath];
  if (!copyText(cut, sizeof cut, path)) return false;
  char* slash = const_cast<char*>(lastSlash(cut));  // within cut
  if (!slash || slash == cut) return false;
  *slash = '\0';
  switch (platform::fileKind(cut)) {
    case platform::FileKind::Directory: return true;
    case platform::FileKind::File: return false;
    case platform::FileKind::None: break;
  }
  if (platform::createDirectory(cut)) {
    notifyShell(s, true, cut);
    return true;
  }
  if (!createParentDirectories(s, cut)) return false;
  return platform::createDirectory(cut);
}

void notifyShell(SfxSession& s, bool isDirectory, const char* path) {
  if (isDirectory) {
    platform::notifyShell(true, path);
    return;
  }
  char full[platform::kMaxPath];
  // A path cut short would name another file: then say nothing.
  if (!copyText(full, sizeof full, s.destinationDir ? s.destinationDir : "")) return;
  if (!appendBackslash(full, sizeof full) || !appendText(full, sizeof full, path)) return;
  for (char* p = full; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
  platform::notifyShell(false, full);
}

bool enterDestination(SfxSession& s, const char* path) {
  char absolute[platform::kMaxPath];
  const bool relative = path[0] != '\0' && !isSeparator(path[0]) && path[1] != ':';
  bool ok = true;
  if (relative) {
    // Looked up once from where the program started; entering the folder
    // changes the current directory, and a second lookup from there would
    // name a folder inside it.
    ok = platform::currentDirectory(absolute, sizeof absolute);
    if (ok && absolute[0] == '/') {
      size_t n = strlen(absolute);
      ok = (n > 0 && absolute[n - 1] == '/') || appendText(absolute, sizeof absolute, "/");
    } else if (ok) {
      ok = appendBackslash(absolute, sizeof absolute);
    }
    ok = ok && appendText(absolute, sizeof absolute, path);
    if (ok && path == s.destinationDir) {
      char* copy = duplicateText(absolute, strlen(absolute));
      if (copy) {
        free(s.destinationDir);
        s.destinationDir = copy;
      }
    }
    path = absolute;
  }
  if (ok && platform::setCurrentDirectory(path)) return true;

  char folder[platform::kMaxPath];
  ok = ok && copyText(folder, sizeof folder, path) && appendBackslash(folder, sizeof folder);
  if (ok) {
    unifyDirectorySeparators(folder, '/');
    ok = createParentDirectories(s, folder) && platform::setCurrentDirectory(path);
  }
  if (!ok && s.host) s.host->showMessage(MessageKind::FolderCannotBeCreated, kFolderCannotBeCreated);
  return ok;
}

bool openOutput(SfxSession& s, const char* path, FILE** output, char* temp, size_t tempSize) {
  *output = nullptr;
  if (s.methodIndex == kLhd) {
    // "a/b/" makes a and a/b; a name without "/" makes nothing.
    return lastSlash(path) == nullptr || createParentDirectories(s, path);
  }
  // The data goes to a new file beside the old one; the old file is
  // replaced only by a file that was written whole.
  *output = createTemporary(path, temp, tempSize);
  if (!*output) {
    createParentDirectories(s, path);
    *output = createTemporary(path, temp, tempSize);
  }
  return *output != nullptr;
}

uint16_t decodeEntry(SfxSession& s, FILE* output, uint64_t originalSize, uint64_t packedSize, const char* path,
                     int32_t methodIndex) {
  memset(s.currentOutputPath, 0, sizeof s.currentOutputPath);
  copyText(s.currentOutputPath, sizeof s.currentOutputPath, path);
  if (methodIndex == kLh0 || methodIndex == kLz4) {
    copyStored(s, output, originalSize, true);
    return entryCrc(s);
  }
  DecodeJob job;
  job.inputFile = s.archiveFile;
  job.outputFile = output;
  job.originalSize = originalSize;
  job.packedSize = packedSize;
  job.dictionaryBits = dictionaryBitsFor(methodIndex);
  job.methodIndex = methodIndex;
  runDecodeLoop(s, job);
  return entryCrc(s);
}

bool extractEntry(SfxSession& s, const EntryHeader& h) {
  char workingPath[platform::kMaxPath];
  copyText(workingPath, sizeof workingPath, h.path);
  sanitizeEntryPath(workingPath, '/');

  s.methodIndex = findMethodIndex(h.methodId);
  if (s.methodIndex >= kMethodCount) {
    skipped(s, h.path, skipReason("unknown method"));
    return true;
  }
  if (!isMethodSupported(s.methodIndex)) {
    skipped(s, h.path, skipReason("the method is not supported by this build"));
    return true;
  }
  if (h.pathTooLong) {
    skipped(s, h.path, skipReason("the path is too long"));
    return true;
  }
  if (!isContainedPath(workingPath)) {
    skipped(s, h.path, skipReason("the path leads out of the destination"));
    return true;
  }

  if (s.methodIndex != kLhd) {
    const size_t length = strlen(workingPath);
    if (length == 0 || workingPath[length - 1] == '/') {
      skipped(s, h.path, skipReason("no file name"));
      return true;
    }
    if (platform::fileKind(workingPath) == platform::FileKind::Directory) {
      skipped(s, h.path, skipReason("a folder of that name is in the way"));
      return true;
    }
  }

  // Sizes that cannot be right for the method: no file is written from them.
  if (!entrySizesSound(s.methodIndex, h.packedSize, h.originalSize)) {
    s.extractionFailed = true;
    showFileMessage(s, MessageKind::CorruptFile, workingPath, kCorruptAfter);
    return false;
  }

  char temp[platform::kMaxPath];
  FILE* output = nullptr;
  if (!openOutput(s, workingPath, &output, temp, sizeof temp)) {
    skipped(s, h.path,
            skipReason(s.methodIndex == kLhd ? "the folder cannot be created" : "the file cannot be created"));
    return true;
  }
  // A directory entry has no data, no CRC and no time to set.
  if (!output) return true;

  const uint16_t crc = decodeEntry(s, output, h.originalSize, h.packedSize, temp, s.methodIndex);
  bool written = !outputFailed(s) && !ferror(output);
  if (fclose(output) != 0) written = false;

  if (s.continueExtraction.load() == 0) {
    platform::removeFile(temp);
    return false;
  }
  if (!written) {
    platform::removeFile(temp);
    s.extractionFailed = true;
    showFileMessage(s, MessageKind::WriteFailed, workingPath, kWriteFailedAfter);
    return false;
  }
  if (!moveIntoPlace(s, temp, workingPath)) {
    platform::removeFile(temp);
    skipped(s, h.path, skipReason("the file cannot be created"));
    return true;
  }
  // From here on the file is at its place; an abort reported after this
  // entry removes it there.
  memset(s.currentOutputPath, 0, sizeof s.currentOutputPath);
  copyText(s.currentOutputPath, sizeof s.currentOutputPath, workingPath);

  // Data that ended early or held codes no encoder writes is damaged even
  // where the header carries no CRC to tell.
  if (!decodeFailed(s) && (!h.hasCrc || crc == h.crc)) {
    platform::setFileTime(workingPath, h.modifiedTime);
    return true;
  }
  // The damaged file stays, with the time of its writing.
  s.extractionFailed = true;
  showFileMessage(s, MessageKind::CorruptFile, workingPath, kCorruptAfter);
  return false;
}

}  // namespace tovi
