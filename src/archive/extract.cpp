#include "archive/extract.h"

#include <cstdlib>
#include <cstring>

#include "archive/messages.h"
#include "archive/paths.h"
#include "base/text.h"
#include "decode/decode.h"
#include "archive/run.h"

namespace tovi {
namespace {

// The last "/" of the text, or null (strrchr, one import less in the stub).
const char* lastSlash(const char* text) {
  const char* found = nullptr;
  for (; *text != '\0'; ++text) {
    if (*text == '/') found = text;
  }
  return found;
}

constexpr EntryOutcome passedOver(const char* reason) { return {EntryEnd::PassedOver, {}, reason}; }

// Passed over for a reason the user must hear of: the tool reports it with
// the skipped entries, the stub shows it in a box.
constexpr EntryOutcome refused(MessageKind kind, const char* reason) { return {EntryEnd::Refused, kind, reason}; }

constexpr EntryOutcome failed(MessageKind kind) { return {EntryEnd::Failed, kind, nullptr}; }

constexpr EntryOutcome kWritten{EntryEnd::Written, {}, nullptr};

// What stands in the way of writing the entry at `path` (its method
// `methodIndex`), if anything: then the outcome, else Written.
EntryOutcome checkEntry(const ExtractionRun& s, const EntryHeader& h, int32_t methodIndex, const char* path) {
  if (methodIndex >= kMethodCount) return passedOver(kUnknownMethodReason);
  if (h.pathTooLong) return passedOver(kPathTooLongReason);
  if (!isContainedPath(path)) return passedOver(kPathLeadsOutReason);
#ifdef _WIN32
  if (windowsForbidsName(path)) return refused(MessageKind::NameNotAllowed, kNameNotAllowedReason);
#endif
  const platform::FileKind existing = platform::fileKind(path);
  if (existing == platform::FileKind::Link) {
    return refused(MessageKind::LinkInTheWay, kLinkInTheWayReason);
  }
  if (methodIndex == kLhd) return kWritten;
  const size_t length = strlen(path);
  if (length == 0 || path[length - 1] == '/') return passedOver(kNoFileNameReason);
  if (existing == platform::FileKind::Directory) return passedOver(kFolderInTheWayReason);
  // The policy's choice, not a fault: the run's end is not affected.
  if (existing == platform::FileKind::File && s.overwrite != static_cast<uint8_t>(Overwrite::Always) &&
      (s.overwrite == static_cast<uint8_t>(Overwrite::Skip) || !platform::fileOlderThan(path, h.modifiedTime))) {
    return {EntryEnd::ExistingKept, {}, nullptr};
  }
  // Sizes that cannot be right for the method: no file is written from them.
  if (!entrySizesSound(methodIndex, h.packedSize, h.originalSize)) {
    return failed(MessageKind::CorruptFile);
  }
  return kWritten;
}

// Decodes the entry into `output`, the temporary file s.currentOutputPath,
// closes it and puts the file in its place when it is whole and sound. A
// damaged file takes only a free place; it never replaces a file.
EntryOutcome writeAndPlace(ExtractionRun& s, const EntryHeader& h, int32_t methodIndex, FILE* output,
                           EntryPlace& place) {
  const DecodeOutcome decoded = decodeEntry(s, output, h, methodIndex);
  // Each call once, whatever the result (no second path to the close).
  const bool streamSound = !ferror(output);
  const bool written = (fclose(output) == 0) & streamSound & (decoded.result != DecodeResult::OutputFailed);
  // Data that ended early or held codes no encoder writes is damaged even
  // where the header carries no CRC to tell.
  const bool sound = decoded.result == DecodeResult::Ok && (!h.hasCrc || decoded.crc == h.crc);

  // What an abort reported after this entry removes: the file at its place,
  // unless the entry's data went nowhere.
  char* const temp = s.currentOutputPath;
  const char* path = place.path;
  const bool abort = s.continueExtraction.load() == 0;
  if (abort || !written) {
    // The name stays: it names no file any more.
    platform::removeFile(temp);
    return abort ? EntryOutcome{EntryEnd::Aborted, {}, nullptr} : failed(MessageKind::WriteFailed);
  }
  EntryOutcome outcome = failed(MessageKind::CorruptFile);
  if (sound || platform::fileKind(path) == platform::FileKind::None) {
    // The finished file replaces an older one at its place. The temporary
    // file may lie in the destination itself, with the directories of the
    // entry still missing.
    bool placed = platform::replaceWithTemporary(temp, path);
    if (!placed && createParentDirectories(path)) placed = platform::replaceWithTemporary(temp, path);
    if (placed) {
      copyText(temp, sizeof s.currentOutputPath, path);
      if (!sound) return outcome;  // the damaged file stays, with the time of its writing
      platform::setFileTime(path, h.modifiedTime);
      return kWritten;
    }
    platform::removeFile(temp);
    // A read-only or busy file at the place: the user must hear of it.
    if (sound) outcome = refused(MessageKind::WriteFailed, kFileNotCreatedReason);
#if !defined(TOVI_COMPACT)
  } else if (s.keepDamaged && platform::keepTemporaryAs(temp, path, ".damaged", place.keptAs, sizeof place.keptAs)) {
    // Kept beside the older file, which stays.
#endif
  } else {
    platform::removeFile(temp);
  }
  temp[0] = '\0';
  return outcome;
}

}  // namespace

// Out of line: its job holds 64-bit sizes, which would make the entry
// loop's frame one that must be aligned to 8 bytes at every call.
[[gnu::noinline]] DecodeOutcome decodeEntry(ExtractionRun& s, FILE* output, const EntryHeader& h, int32_t methodIndex) {
  // Taken as a value: the decoder keeps a copy, which then comes from the
  // register rather than from the callback's address once more.
  ProgressCallback progress = reportRunProgress;
  asm("" : "+r"(progress));
  const DecodeJob job{fileSource(s.archiveFile), output ? fileSink(output) : ByteSink{}, h.originalSize, h.packedSize,
                      methodIndex, &s.continueExtraction, progress, &s};
  return decodeEntryData(*s.decoder, job);
}

bool createParentDirectories(const char* path) {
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
    // Only a directory made at the first attempt is announced.
    platform::notifyShell(true, cut);
    return true;
  }
  if (!createParentDirectories(cut)) return false;
  return platform::createDirectory(cut);
}

void notifyShellOfFile(const char* path) {
  char full[platform::kMaxPath];
  // A path cut short would name another file: then say nothing.
  if (!platform::currentDirectory(full, sizeof full)) return;
  if (!appendBackslash(full, sizeof full) || !appendText(full, sizeof full, path)) return;
  for (char* p = full; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
  platform::notifyShell(false, full);
}

bool enterDestination(ExtractionRun& s, const char* path) {
  char absolute[platform::kMaxPath];
  const bool relative = path[0] != '\0' && !isPathSeparator(path[0]) && path[1] != ':';
  bool ok = true;
  if (relative) {
    // Looked up once from where the program started; entering the folder
    // changes the current directory, and a second lookup from there would
    // name a folder inside it.
    ok = platform::currentDirectory(absolute, sizeof absolute);
#ifdef _WIN32
    ok = ok && appendBackslash(absolute, sizeof absolute);
#else
    // A POSIX directory goes on with "/" (Windows gives none of these).
    if (ok && absolute[0] == '/') {
      size_t n = strlen(absolute);
      ok = (n > 0 && absolute[n - 1] == '/') || appendText(absolute, sizeof absolute, "/");
    } else if (ok) {
      ok = appendBackslash(absolute, sizeof absolute);
    }
#endif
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
    ok = createParentDirectories(folder) && platform::setCurrentDirectory(path);
  }
  if (!ok) showRunMessage(s, MessageKind::FolderCannotBeCreated, nullptr);
  return ok;
}

bool openOutput(bool directory, const char* path, FILE** output, char* temp, size_t tempSize) {
  *output = nullptr;
  if (directory) {
    // "a/b/" makes a and a/b; a name without "/" makes nothing.
    return lastSlash(path) == nullptr || createParentDirectories(path);
  }
  // The data goes to a new file beside the old one; the old file is
  // replaced only by a file that was written whole.
  *output = platform::createTemporary(path, temp, tempSize);
  if (!*output) {
    createParentDirectories(path);
    *output = platform::createTemporary(path, temp, tempSize);
  }
  return *output != nullptr;
}

EntryOutcome extractEntry(ExtractionRun& s, const EntryHeader& h, EntryPlace& place) {
  sanitizeEntryPath(place.path, h.path, '/');
#if !defined(TOVI_COMPACT)
  place.keptAs[0] = '\0';
#endif
  const int32_t methodIndex = findMethodIndex(h.methodId);
  const EntryOutcome checked = checkEntry(s, h, methodIndex, place.path);
  if (checked.end != EntryEnd::Written) return checked;

  // The temporary file is the one an abort must remove until it is in place.
  FILE* output = nullptr;
  if (!openOutput(methodIndex == kLhd, place.path, &output, s.currentOutputPath, sizeof s.currentOutputPath)) {
    s.currentOutputPath[0] = '\0';
    return refused(MessageKind::WriteFailed, methodIndex == kLhd ? kFolderNotCreatedReason : kFileNotCreatedReason);
  }
  // A directory entry has no data, no CRC and no time to set.
  if (!output) return kWritten;
  return writeAndPlace(s, h, methodIndex, output, place);
}

}  // namespace tovi
