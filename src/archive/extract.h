// Extracting one archive entry under the destination folder, and the two
// file-system services around it: entering the destination and telling the
// shell of new files and folders. The rules for entry paths are in
// archive/paths.h, the texts in archive/messages.h. An entry's extraction
// shows nothing: it says how it ended, and the run tells the user.
//
// During the run the current directory is the destination, so every entry
// path handled here is relative to it, "/" separated, Shift_JIS.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/header.h"
#include "archive/messages.h"
#include "archive/paths.h"
#include "base/host.h"
#include "decode/decode.h"

namespace tovi {

struct ExtractionRun;

// How the extraction of one entry ended.
enum class EntryEnd : uint8_t {
  Written,       // the file or folder is in its place
  PassedOver,    // not extracted, for `reason`; the run goes on
  Refused,       // the same, for a reason the stub shows in a box (`kind`)
  ExistingKept,  // the file in its place stays, as the overwrite policy says
  Failed,        // damaged data, or a file that could not be written: the run stops
  Aborted,       // the abort flag was cleared: the run stops
};

struct EntryOutcome {
  EntryEnd end;
  MessageKind kind;    // Refused, Failed: the message about the file (showRunMessage)
  const char* reason;  // PassedOver, Refused: why, for the tool's report
};

// Where an entry goes on disk.
struct EntryPlace {
  char path[platform::kMaxPath];  // the entry's path cleaned, relative to the destination
#if !defined(TOVI_COMPACT)
  // Damaged data kept under this name beside the older file it must not
  // replace (the tool's --keep-damaged); empty when none was.
  char keptAs[platform::kMaxPath];
#endif
};

// Extracts one entry (archiveFile stands at its packed data) at its cleaned
// path, which it writes into `place`. A file is written under a temporary
// name beside its final place (run.currentOutputPath while it is written)
// and moved there when it is complete and sound, so an older file of the
// same name survives an abort, a write failure, damaged data or an output
// that cannot be created. Nothing is written through a link inside the
// destination: such an entry is refused.
EntryOutcome extractEntry(ExtractionRun& run, const EntryHeader& header, EntryPlace& place);

// Copies or decodes the data of the entry `header` (its method
// `methodIndex`) into `output` (null: read and checked without writing),
// with the run's abort flag and progress.
DecodeOutcome decodeEntry(ExtractionRun& run, FILE* output, const EntryHeader& header, int32_t methodIndex);

// Prepares the output of the entry at `path` (cleaned, relative). A
// directory entry (`directory`: "-lhd-") makes its directory and opens
// nothing. Any other entry gets a new file under a temporary name beside
// `path`, written into `temp`; when that fails the missing directories are
// made and it is tried once more. false when the directory or the file could
// not be made (`output` is then null).
bool openOutput(bool directory, const char* path, FILE** output, char* temp, size_t tempSize);

// Creates the directory that holds `path` (everything before its last "/")
// and the missing levels above it. false when there is no such directory
// part, it names a plain file, or it cannot be made. Only a directory made
// at the first attempt is announced to the shell.
bool createParentDirectories(const char* path);

// Tells the shell of a new file at `path` in the current directory (the
// destination, during the run), by its full name.
void notifyShellOfFile(const char* path);

// Makes `path` the current directory, creating it and its missing parents.
// A relative path is first made absolute against the current directory;
// when `path` is the run's destinationDir the absolute form replaces it,
// so that a second call finds the same folder. On failure the user is shown
// "フォルダを作成できません" and the result is false.
bool enterDestination(ExtractionRun& run, const char* path);

}  // namespace tovi
