#include "sfx/switches.h"

#include <cstddef>

namespace tovi {
namespace {

// Characters as 32-bit values: the comparisons stay short.
bool isBlank(unsigned c) { return c == ' ' || c == '\t'; }

unsigned upper(unsigned c) { return c - 'a' < 26 ? c - 32 : c; }

// The switches after their mark, upper case, each followed by what it sets:
// a byte below '=' (no word's character is), the field's offset in
// StubSwitches times 8 plus the value (each of those fields is one byte).
// The list ends in a zero byte.
constexpr char kWords[] =
    "O=ALWAYS\x20"  // overwrite = Always
    "O=SKIP\x21"    // overwrite = Skip
    "O=NEWER\x22"   // overwrite = Newer
    "S\x09"         // silent
    "X\x11"         // extractOnly
    "L\x01"         // action = List
    "L=JSON\x02"    // action = ListJson
    "T\x03"         // action = Test
    "?\x04";        // action = Usage
static_assert(offsetof(StubSwitches, action) == 0 && offsetof(StubSwitches, silent) == 1 &&
              offsetof(StubSwitches, extractOnly) == 2 && offsetof(StubSwitches, overwrite) == 4);

// Sets what the word [word, end) sets (see kWords), case-insensitive; false
// when it is none of them. The character at `end` (a blank, the line's end
// or a closing quote) matches no character of a word, so the comparison
// stops there without a check of its own.
bool setWord(StubSwitches& s, const uint16_t* word, const uint16_t* end) {
  const char* name = kWords;
  while (*name != '\0') {
    const uint16_t* q = word;
    while (*name >= '=' && upper(*q) == static_cast<uint8_t>(*name)) {
      ++q;
      ++name;
    }
    if (q == end && *name < '=') {
      const unsigned code = static_cast<uint8_t>(*name);
      reinterpret_cast<unsigned char*>(&s)[code >> 3] = static_cast<unsigned char>(code & 7);
      if (code >> 3 == offsetof(StubSwitches, overwrite)) s.overwriteGiven = true;
      return true;
    }
    while (*name++ >= '=') {
    }
  }
  return false;
}

}  // namespace

StubSwitches parseSwitches(const uint16_t* p) {
  StubSwitches s;
  // The program's name first (no word of its own), then each switch: a
  // quoted one up to its closing quote, else up to the first blank.
  bool name = true;
  for (;;) {
    // A program that quotes every argument with a blank in it hands over
    // "/D=C:\My Files" with the quotes around the whole switch.
    const bool quoted = *p == '"';
    p += quoted;
    const uint16_t* word = p + 1;
    if (!name) {
      if (*p != '/' && *p != '-') break;
      ++p;
      if ((word[0] | 0x20) == 'd' && word[1] == '=') {
        // The rest of the line, spaces and all, without trailing blanks and
        // one pair of enclosing quotes (or the closing one of a quoted switch).
        const uint16_t* begin = word + 2;
        const uint16_t* end = begin;
        for (const uint16_t* q = begin; *q != '\0'; ++q) {
          if (!isBlank(*q)) end = q + 1;
        }
        if ((quoted || *begin == '"') && end > begin + !quoted && end[-1] == '"') {
          --end;
          begin += !quoted;
        }
        if (begin == end) break;
        s.destination = begin;
        s.destinationLength = static_cast<size_t>(end - begin);
        return s;
      }
    }
    // A quoted word ends at its closing quote, any other at a blank.
    const unsigned stop = quoted ? '"' : ' ', stopToo = quoted ? '"' : '\t';
    while (*p != '\0' && *p != stop && *p != stopToo) ++p;
    const uint16_t* const wordEnd = p;
    if (*p == '"') {
      ++p;
    } else if (quoted && !name) {
      break;
    }
    // A quoted switch with a blank in it is no word of the list.
    if (!name && !setWord(s, word, wordEnd)) break;
    name = false;
    while (isBlank(*p)) ++p;
    if (*p == '\0') return s;
  }
  s.action = StubAction::BadUsage;
  return s;
}

}  // namespace tovi
