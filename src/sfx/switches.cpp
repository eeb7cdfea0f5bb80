#include "sfx/switches.h"

namespace tovi {
namespace {

// Characters as 32-bit values: the comparisons stay short.
bool isBlank(unsigned c) { return c == ' ' || c == '\t'; }

unsigned upper(unsigned c) { return c - 'a' < 26 ? c - 32 : c; }

// The switches after their mark, upper case, one after another; a word's
// place in the list says what it sets.
constexpr char kWords[] = "O=ALWAYS\0O=SKIP\0O=NEWER\0S\0X\0L\0L=JSON\0T\0?";
constexpr unsigned kWordCount = 9;

// The place of the word [word, end) in kWords, case-insensitive;
// kWordCount when it is none of them. The character at `end` (a blank, the
// line's end or a closing quote) matches no character of a word, so the
// comparison stops there without a check of its own.
unsigned wordIndex(const uint16_t* word, const uint16_t* end) {
  const char* name = kWords;
  unsigned i = 0;
  for (; i < kWordCount; ++i) {
    const uint16_t* q = word;
    while (*name != '\0' && upper(*q) == static_cast<uint8_t>(*name)) {
      ++q;
      ++name;
    }
    if (q == end && *name == '\0') break;
    while (*name++ != '\0') {
    }
  }
  return i;
}

}  // namespace

StubSwitches parseSwitches(const uint16_t* p) {
  StubSwitches s;
  // The program's name: up to the closing quote, or up to the first blank.
  if (*p == '"') {
    do ++p;
    while (*p != '\0' && *p != '"');
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && !isBlank(*p)) ++p;
  }
  for (;;) {
    while (isBlank(*p)) ++p;
    if (*p == '\0') return s;
    // A program that quotes every argument with a blank in it hands over
    // "/D=C:\My Files" with the quotes around the whole switch.
    const bool quoted = *p == '"';
    p += quoted;
    if (*p != '/' && *p != '-') break;
    const uint16_t* word = ++p;
    if (upper(word[0]) == 'D' && word[1] == '=') {
      // The rest of the line, spaces and all, without trailing blanks and
      // one pair of enclosing quotes (or the closing one of a quoted switch).
      const uint16_t* begin = word + 2;
      const uint16_t* end = begin;
      while (*end != '\0') ++end;
      while (end > begin && isBlank(end[-1])) --end;
      if (end > begin && end[-1] == '"' && (quoted || (end - begin >= 2 && *begin == '"'))) {
        --end;
        begin += !quoted;
      }
      if (begin == end) break;
      s.destination = begin;
      s.destinationLength = static_cast<size_t>(end - begin);
      return s;
    }
    while (*p != '\0' && !isBlank(*p) && !(quoted && *p == '"')) ++p;
    const uint16_t* const wordEnd = p;
    if (quoted) {
      if (*p != '"') break;
      ++p;
    }
    const unsigned i = wordIndex(word, wordEnd);
    if (i == kWordCount) break;
    if (i < 3) {
      s.overwriteGiven = true;
      s.overwrite = static_cast<Overwrite>(i);
    } else if (i == 3) {
      s.silent = true;
    } else if (i == 4) {
      s.extractOnly = true;
    } else {
      // /L, /L=JSON, /T and /? in the order of their actions.
      s.action = static_cast<StubAction>(i - 4);
    }
  }
  s.action = StubAction::BadUsage;
  return s;
}

}  // namespace tovi
