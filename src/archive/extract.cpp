#include "archive/extract.h"

#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "decode/decode.h"
#include "sfx/session.h"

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
// The same in English, for a user whose language is not Japanese.
constexpr char kCorruptBeforeEnglish[] = "The file ";
constexpr char kFolderCannotBeCreatedEnglish[] = "The folder cannot be created.";
#if defined(TOVI_COMPACT)
// "ファイル " ... " はリンクの先に書くことになるため展開しません。": the file ...
// would be written through a link and is not extracted.
constexpr char kLinkAfter[] =
    " \x82\xcd\x83\x8a\x83\x93\x83\x4e\x82\xcc\x90\xe6\x82\xc9\x8f\x91\x82\xad\x82\xb1\x82\xc6\x82\xc9"
    "\x82\xc8\x82\xe9\x82\xbd\x82\xdf\x93\x57\x8a\x4a\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "ファイル " ... " の名前は Windows では使えません。": the file's name cannot be
// used on Windows.
constexpr char kNameAfter[] =
    " \x82\xcc\x96\xbc\x91\x4f\x82\xcd Windows \x82\xc5\x82\xcd\x8e\x67\x82\xa6\x82\xdc\x82\xb9\x82\xf1\x81\x42";
constexpr char kLinkAfterEnglish[] = " would be written through a link and is not extracted.";
constexpr char kNameAfterEnglish[] = " has a name that Windows does not allow.";
#else
constexpr char kLinkAfter[] = "";
constexpr char kNameAfter[] = "";
constexpr char kLinkAfterEnglish[] = "";
constexpr char kNameAfterEnglish[] = "";
#endif

// What follows the file's name in a message, in both languages.
struct FileMessage {
  const char* japanese;
  const char* english;
};
constexpr FileMessage kCorruptMessage = {kCorruptAfter, " is damaged."};
constexpr FileMessage kWriteFailedMessage = {kWriteFailedAfter, " cannot be written."};
constexpr FileMessage kLinkMessage = {kLinkAfter, kLinkAfterEnglish};
// Only a Windows build refuses names that POSIX allows.
[[maybe_unused]] constexpr FileMessage kNameMessage = {kNameAfter, kNameAfterEnglish};

void showFileMessage(SfxSession& s, MessageKind kind, const char* path, const FileMessage& after) {
  char text[platform::kMaxPath + 96];
  copyText(text, sizeof text, s.englishTexts ? kCorruptBeforeEnglish : kCorruptBefore);
  appendText(text, sizeof text, path);
  appendText(text, sizeof text, s.englishTexts ? after.english : after.japanese);
  if (s.host) s.host->showMessage(kind, text);
}

void skipped(SfxSession& s, const char* path, const char* reason) {
  ++s.entriesSkipped;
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

// Moves the finished file to its place, replacing an older file there.
bool moveIntoPlace(SfxSession& s, const char* temp, const char* path) {
  if (platform::replaceWithTemporary(temp, path)) return true;
  // The temporary file may lie in the destination itself, with the
  // directories of the entry still missing.
  createParentDirectories(s, path);
  return platform::replaceWithTemporary(temp, path);
}

// An entry that is not extracted for a reason the user must hear of: the
// tool reports it with the skipped entries, the stub shows it in a box.
void refused(SfxSession& s, const char* rawPath, const char* path, MessageKind kind, const FileMessage& after,
             const char* reason) {
  skipped(s, rawPath, skipReason(reason));
#if defined(TOVI_COMPACT)
  showFileMessage(s, kind, path, after);
#else
  (void)path;
  (void)kind;
  (void)after;
#endif
}

}  // namespace

void sanitizeEntryPath(char* path, char separator) {
  // Leading separators and drive prefixes, as often as they come.
  size_t read = 0;
  for (;;) {
    if (path[read] == separator) {
      ++read;
    } else if (path[read] != '\0' && path[read + 1] == ':') {
      read += 2;
    } else {
      break;
    }
  }
  // Then every "." and ".." component goes with the separator behind it;
  // every other name stays as it is, dots and all. "/" and "." are never
  // the trail byte of a two-byte character.
  size_t write = 0;
  while (path[read] != '\0') {
    size_t end = read;
    while (path[end] != '\0' && path[end] != separator) ++end;
    const size_t length = end - read;
    const bool dots = (length == 1 && path[read] == '.') || (length == 2 && path[read] == '.' && path[read + 1] == '.');
    if (!dots) {
      for (size_t i = read; i < end; ++i) path[write++] = path[i];
    }
    read = end;
    if (path[read] == separator) {
      ++read;
      // A separator stays only behind a name that stayed; at the start none.
      if (!dots && write > 0) path[write++] = separator;
    }
  }
  path[write] = '\0';
}

bool windowsForbidsName(const char* path) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  const char* begin = path;
  for (const char* p = path;; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (c == '\0' || c == '/' || c == '\\') {
      const size_t length = static_cast<size_t>(p - begin);
      if (length > 0) {
        // Windows drops trailing dots and blanks: the file would get
        // another name than the entry's.
        if (p[-1] == '.' || p[-1] == ' ') return true;
        // Device names, alone or with an extension.
        size_t stem = 0;
        while (stem < length && begin[stem] != '.') ++stem;
        char upper[5] = {};
        if (stem <= 4) {
          for (size_t i = 0; i < stem; ++i) upper[i] = static_cast<char>(begin[i] & ~0x20);
        }
        for (const char* device : kDevices) {
          if (stem == 3 && memcmp(upper, device, 3) == 0) return true;
        }
        if (stem == 4 && (memcmp(upper, "COM", 3) == 0 || memcmp(upper, "LPT", 3) == 0) && begin[3] >= '1' &&
            begin[3] <= '9') {
          return true;
        }
      }
      if (c == '\0') return false;
      begin = p + 1;
      continue;
    }
    // Characters no Windows name may hold; ":" would name a data stream.
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') return true;
    if (isPathLeadByte(c) && p[1] != '\0') ++p;  // a trail byte may be "|" or "\\"
  }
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
    case platform::FileKind::File:
    case platform::FileKind::Link: return false;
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
  if (!ok && s.host) s.host->showMessage(MessageKind::FolderCannotBeCreated,
                                    s.englishTexts ? kFolderCannotBeCreatedEnglish : kFolderCannotBeCreated);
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
  *output = platform::createTemporary(path, temp, tempSize);
  if (!*output) {
    createParentDirectories(s, path);
    *output = platform::createTemporary(path, temp, tempSize);
  }
  return *output != nullptr;
}

DecodeOutcome decodeEntry(SfxSession& s, FILE* output, const EntryHeader& h, const char* path) {
  memset(s.currentOutputPath, 0, sizeof s.currentOutputPath);
  copyText(s.currentOutputPath, sizeof s.currentOutputPath, path);
  DecodeJob job{s.archiveFile, output, h.originalSize, h.packedSize, s.methodIndex, &s.continueExtraction};
  job.progress = reportSessionProgress;
  job.progressContext = &s;
  return decodeEntryData(*s.decoder, job);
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

#ifdef _WIN32
  if (windowsForbidsName(workingPath)) {
    refused(s, h.path, workingPath, MessageKind::NameNotAllowed, kNameMessage, "Windows does not allow this name");
    return true;
  }
#endif
  const platform::FileKind existing = platform::fileKind(workingPath);
  if (existing == platform::FileKind::Link) {
    refused(s, h.path, workingPath, MessageKind::LinkInTheWay, kLinkMessage,
            "a link is in the way (it would be written through)");
    return true;
  }
  if (s.methodIndex != kLhd) {
    const size_t length = strlen(workingPath);
    if (length == 0 || workingPath[length - 1] == '/') {
      skipped(s, h.path, skipReason("no file name"));
      return true;
    }
    if (existing == platform::FileKind::Directory) {
      skipped(s, h.path, skipReason("a folder of that name is in the way"));
      return true;
    }
  }

  // Sizes that cannot be right for the method: no file is written from them.
  if (!entrySizesSound(s.methodIndex, h.packedSize, h.originalSize)) {
    s.extractionFailed = true;
    showFileMessage(s, MessageKind::CorruptFile, workingPath, kCorruptMessage);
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

  const DecodeOutcome decoded = decodeEntry(s, output, h, temp);
  bool written = decoded.result != DecodeResult::OutputFailed && !ferror(output);
  if (fclose(output) != 0) written = false;
  // Data that ended early or held codes no encoder writes is damaged even
  // where the header carries no CRC to tell.
  const bool sound = decoded.result == DecodeResult::Ok && (!h.hasCrc || decoded.crc == h.crc);

  if (s.continueExtraction.load() == 0 || !written) {
    platform::removeFile(temp);
    if (s.continueExtraction.load() == 0) return false;
    s.extractionFailed = true;
    showFileMessage(s, MessageKind::WriteFailed, workingPath, kWriteFailedMessage);
    return false;
  }
  // What an abort reported after this entry removes: the file at its
  // place, unless the entry's data went nowhere.
  memset(s.currentOutputPath, 0, sizeof s.currentOutputPath);
  if (sound || platform::fileKind(workingPath) == platform::FileKind::None) {
    // A damaged file takes only a free place; it never replaces a file.
    if (!moveIntoPlace(s, temp, workingPath)) {
      platform::removeFile(temp);
      if (sound) {
        skipped(s, h.path, skipReason("the file cannot be created"));
        return true;
      }
    } else {
      copyText(s.currentOutputPath, sizeof s.currentOutputPath, workingPath);
      if (sound) {
        platform::setFileTime(workingPath, h.modifiedTime);
        return true;
      }
      // The damaged file stays, with the time of its writing.
    }
  } else {
#if !defined(TOVI_COMPACT)
    char kept[platform::kMaxPath];
    if (s.keepDamaged && platform::keepTemporaryAs(temp, workingPath, ".damaged", kept, sizeof kept)) {
      if (s.host) s.host->damagedKept(kept);
    } else {
      platform::removeFile(temp);
    }
#else
    platform::removeFile(temp);
#endif
  }
  s.extractionFailed = true;
  showFileMessage(s, MessageKind::CorruptFile, workingPath, kCorruptMessage);
  return false;
}

}  // namespace tovi
