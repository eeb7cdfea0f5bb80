// Shared pieces of the tovisfx commands.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "archive/header.h"
#include "sfx/session.h"
#include "sfx/switches.h"

namespace tovi::tool {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Opens FILE (once: the session keeps that stream) as a plain archive or, when it begins with "MZ", as an SFX file
// whose configuration block is read at `offset`; when negative, behind the
// stub's image where its PE headers say it ends, or else at the offset of
// earlier builds (kConfigOffset). Without an offset, a file that is neither (no entry behind our
// block, no header at its start) is searched for the first really valid
// header, as behind another maker's self-extractor; `foreignStart` then
// gets its offset (else -1) and the session has no configuration. Prints a
// message and returns false when it cannot open the file.
bool openArchive(SfxSession& session, const char* path, int64_t offset, bool* isSfx = nullptr,
                 int64_t* foreignStart = nullptr);

// Whether `bytes` (`length` of them at hand, from file offset `offset` of a
// file of fileSize bytes) begin a header that an archiver really wrote: a
// known method, level 0 to 3, the header checksum (levels 0, 1) or header
// CRC (levels 2, 3, when present), and packed data within the file.
bool headerIsValidIn(const uint8_t* bytes, size_t length, uint64_t offset, uint64_t fileSize);
// The first offset of the file where headerIsValidIn holds, or -1. Reads
// the file once from its start; where it leaves the file is not said.
int64_t findArchiveStart(FILE* file);

// Parses "--offset N" style numbers; false on anything but a whole number.
bool parseNumber(const char* text, int64_t& value);

// Shift_JIS bytes to UTF-8 (bytes that do not convert become U+FFFD).
std::string sjisToUtf8(const char* sjis);
// Text safe for a terminal or a message: control characters (C0, DEL, C1)
// are shown escaped (\n, \t, \e, \xNN, \u0085...), so a name can neither
// colour, retitle nor rewrite the screen.
std::string shownText(const std::string& utf8);
// An entry name or other archive text (Shift_JIS) for a terminal.
std::string shownName(const char* sjis);
// Writes to the standard output (a Listing's writer).
void standardOutput(const char* utf8, size_t length);

int usage(const char* message);

// "always", "skip" or "newer" (make and extract --overwrite).
bool parseOverwrite(const char* text, Overwrite& policy);

// The operands every archive command takes: [--offset N] FILE, and --help.
struct ArchiveArgs {
  int64_t offset = -1;  // negative: none given
  const char* file = nullptr;
};
enum class Option { NotOwn, Taken, Bad };
// Reads argv[1...] into `args`. Each argument is first offered to `own`,
// which takes the command's own options: Taken when argv[i] was one (i then
// stands on its last word), Bad for a missing or wrong value. Returns -1 to go
// on, or the exit status: kOk after --help (the usage printed), kUsage after
// the usage was printed as an error.
int parseArchiveArgs(int argc, char** argv, const char* usageText, ArchiveArgs& args,
                     const std::function<Option(int& i)>& own = {});

// A host for commands that only read: the messages the stub would show in a
// box go to stderr.
struct StderrHost : ExtractionHost {
  void showMessage(MessageKind, const char* text) override { fprintf(stderr, "tovisfx: %s\n", shownName(text).c_str()); }
};

// Walks the entries of an open archive from its current position:
// visit(header) with the file at the entry's packed data, then on to the
// header behind the packed data. A header the reader does not know or damage
// ends the walk with a message that names the cause. Returns whether the walk
// ended at the end mark; `count`: the entries visited.
bool walkEntries(SfxSession& session, const char* file, const std::function<void(const EntryHeader&)>& visit,
                 unsigned& count);
// Why a walk ended, and where: "the file ends inside the header (header at
// offset 123)".
std::string walkEndText(HeaderStatus status, uint64_t offset);

int cmdList(int argc, char** argv);
int cmdTest(int argc, char** argv);
int cmdExtract(int argc, char** argv);
int cmdMake(int argc, char** argv);
int cmdPack(int argc, char** argv);

}  // namespace tovi::tool
