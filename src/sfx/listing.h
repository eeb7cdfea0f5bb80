// What `tovisfx list`, `list --json` and `test` print, which an SFX prints
// for /L, /L=JSON and /T: one formatter for the tool and the stub, so that
// both say the same byte for byte. Names and texts are converted from the
// archive's bytes (code page 932) to UTF-8, with control characters and
// bidirectional controls escaped for a terminal, or escaped for JSON.
// Small on purpose: no allocation, no printf (a format names its values by
// their places in the session, the entry and the listing).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovi {

struct SfxSession;
struct EntryHeader;

enum class ListMode : uint8_t { Text, Json, Test };

// Where Listing::tally counts an entry.
enum Tally : uint8_t { kPassed, kSkipped, kFailed };

// Every member starts as zero: the stub keeps its one listing in memory that
// the system hands over zeroed, with nothing stored in its file.
struct Listing {
  // Takes the UTF-8 text in pieces, never inside a character.
  void (*write)(const char* utf8, size_t length) = nullptr;
  ListMode mode = ListMode::Text;
  uint32_t entries = 0;
  // The entries by how they ended (a Tally): test: decoded and checked, a
  // method this build does not decode, damaged or a CRC error; list: only
  // failed ones, with sizes that cannot be right.
  uint32_t tally[3] = {};
  uint64_t packed = 0;
  uint64_t original = 0;
  uint64_t archiveStart = 0;  // where the archive starts in the file
  bool lossy = false;  // the last text converted had a byte that did not convert
  size_t used = 0;
  char buffer[256] = {};
};

// The head: the SFX's configuration and the column heads (Text), the
// configuration and the archive's offset (Json), nothing (Test).
void beginListing(Listing& listing, const SfxSession& session, bool isSfx, uint64_t archiveStart);
// One entry, the file at its packed data (Test decodes them with
// session.decoder). false when it is damaged, or skipped by Test.
bool listEntry(Listing& listing, SfxSession& session, const EntryHeader& header);
// The totals, and everything written out. True when the walk reached the
// end mark and no entry failed or was skipped: the exit status 0.
bool endListing(Listing& listing, bool walkEnded);

// One character (a Unicode code point) of a text shown on a terminal
// (controls as \n, \r, \t, \e, \xNN, C1 and bidirectional controls as
// \uNNNN) or inside a JSON string (json: quote, backslash and controls
// escaped), else as UTF-8. Writes at most 6 bytes; returns how many.
size_t escapeCodePoint(uint32_t c, bool json, char* out);

}  // namespace tovi
