#include "archive/extract.h"

#include <cstdlib>
#include <cstring>

#include "archive/messages.h"
#include "archive/paths.h"
#include "base/text.h"
#include "decode/decode.h"
#include "sfx/session.h"
#include "sfx/switches.h"

namespace tovi {
namespace {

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

// The last "/" of the text, or null (strrchr, one import less in the stub).
const char* lastSlash(const char* text) {
  const char* found = nullptr;
  for (; *text != '\0'; ++text) {
    if (*text == '/') found = text;
  }
  return found;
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
  skipped(s, rawPath, reason);
#if defined(TOVI_COMPACT)
  showFileMessage(s, kind, path, after);
#else
  (void)path;
  (void)kind;
  (void)after;
#endif
}

}  // namespace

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
  const bool relative = path[0] != '\0' && !isPathSeparator(path[0]) && path[1] != ':';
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
  DecodeJob job{fileSource(s.archiveFile), output ? fileSink(output) : ByteSink{}, h.originalSize, h.packedSize, s.methodIndex, &s.continueExtraction};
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
    skipped(s, h.path, kUnknownMethodReason);
    return true;
  }
  if (!isMethodSupported(s.methodIndex)) {
    skipped(s, h.path, kUnsupportedMethodReason);
    return true;
  }
  if (h.pathTooLong) {
    skipped(s, h.path, kPathTooLongReason);
    return true;
  }
  if (!isContainedPath(workingPath)) {
    skipped(s, h.path, kPathLeadsOutReason);
    return true;
  }

#ifdef _WIN32
  if (windowsForbidsName(workingPath)) {
    refused(s, h.path, workingPath, MessageKind::NameNotAllowed, kNameMessage, kNameNotAllowedReason);
    return true;
  }
#endif
  const platform::FileKind existing = platform::fileKind(workingPath);
  if (existing == platform::FileKind::Link) {
    refused(s, h.path, workingPath, MessageKind::LinkInTheWay, kLinkMessage,
            kLinkInTheWayReason);
    return true;
  }
  if (s.methodIndex != kLhd) {
    const size_t length = strlen(workingPath);
    if (length == 0 || workingPath[length - 1] == '/') {
      skipped(s, h.path, kNoFileNameReason);
      return true;
    }
    if (existing == platform::FileKind::Directory) {
      skipped(s, h.path, kFolderInTheWayReason);
      return true;
    }
    // The policy's choice, not a fault: the run's end is not affected.
    if (existing == platform::FileKind::File && s.overwrite != static_cast<uint8_t>(Overwrite::Always) &&
        (s.overwrite == static_cast<uint8_t>(Overwrite::Skip) || !platform::fileOlderThan(workingPath, h.modifiedTime))) {
#if !defined(TOVI_COMPACT)
      if (s.host) s.host->existingKept(h.path);
#endif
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
    refused(s, h.path, workingPath, MessageKind::WriteFailed, kWriteFailedMessage,
            s.methodIndex == kLhd ? kFolderNotCreatedReason : kFileNotCreatedReason);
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
        // A read-only or busy file at the place: the user must hear of it.
        refused(s, h.path, workingPath, MessageKind::WriteFailed, kWriteFailedMessage, kFileNotCreatedReason);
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
