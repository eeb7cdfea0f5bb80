// Extracting one archive entry under the destination folder, and the two
// file-system services around it: entering the destination and telling the
// shell of new files and folders. The rules for entry paths are in
// archive/paths.h, the texts shown in archive/messages.h.
//
// During the run the current directory is the destination, so every entry
// path handled here is relative to it, "/" separated, Shift_JIS.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/header.h"
#include "archive/paths.h"
#include "decode/decode.h"

namespace tovi {

struct SfxSession;

// Extracts one entry whose header was just read (archiveFile stands at its
// packed data). true: the run goes on with the next entry, also when this one
// was skipped; false: the run stops (a damaged or unwritable file, or an
// abort). A file is written under a temporary name beside its final place
// and moved there when it is complete and sound, so an older file of the
// same name survives an abort, a write failure, damaged data or an output
// that cannot be created. Nothing is written through a link inside the
// destination: such an entry is refused.
bool extractEntry(SfxSession& session, const EntryHeader& header);

// Copies or decodes the data of the entry `header` (s.methodIndex) into
// `output` (null: read without writing), with the run's abort flag and
// progress. `path` is recorded in currentOutputPath as the file that an
// abort must remove.
DecodeOutcome decodeEntry(SfxSession& session, FILE* output, const EntryHeader& header, const char* path);

// Prepares the output of the entry at `path` (cleaned, relative). A
// directory entry ("-lhd-", by session.methodIndex) makes its directory and
// opens nothing. Any other entry gets a new file under a temporary name
// beside `path`, written into `temp`; when that fails the missing directories
// are made and it is tried once more. false when the directory or the file
// could not be made (`output` is then null).
bool openOutput(SfxSession& session, const char* path, FILE** output, char* temp, size_t tempSize);

// Creates the directory that holds `path` (everything before its last "/")
// and the missing levels above it. false when there is no such directory
// part, it names a plain file, or it cannot be made. Only a directory made
// at the first attempt is announced to the shell.
bool createParentDirectories(SfxSession& session, const char* path);

// Tells the shell of a new directory (path as given) or file (destinationDir
// joined with the path, "\" separated).
void notifyShell(SfxSession& session, bool isDirectory, const char* path);

// Makes `path` the current directory, creating it and its missing parents.
// A relative path is first made absolute against the current directory;
// when `path` is the session's destinationDir the absolute form replaces it,
// so that a second call finds the same folder. On failure the user is shown
// "フォルダを作成できません" and the result is false.
bool enterDestination(SfxSession& session, const char* path);

}  // namespace tovi
