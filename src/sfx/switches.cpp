#include "sfx/switches.h"

namespace tovi {
namespace {

bool isBlank(uint16_t c) { return c == ' ' || c == '\t'; }

uint16_t upper(uint16_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 32) : c; }

// Whether the word [p, end) is `name` (upper case ASCII), case-insensitive.
bool is(const uint16_t* p, const uint16_t* end, const char* name) {
  for (; *name != '\0'; ++p, ++name) {
    if (p == end || upper(*p) != static_cast<uint8_t>(*name)) return false;
  }
  return p == end;
}

}  // namespace

StubSwitches parseSwitches(const uint16_t* p) {
  StubSwitches s;
  // The program's name: up to the closing quote, or up to the first blank.
  if (*p == '"') {
    for (++p; *p != '\0' && *p != '"'; ++p) {
    }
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
    if (quoted) ++p;
    if (*p != '/' && *p != '-') break;
    const uint16_t* word = ++p;
    if (upper(word[0]) == 'D' && word[1] == '=') {
      // The rest of the line, spaces and all.
      const uint16_t* begin = word + 2;
      const uint16_t* end = begin;
      while (*end != '\0') ++end;
      while (end > begin && isBlank(end[-1])) --end;
      if (quoted && end > begin && end[-1] == '"') --end;
      if (!quoted && end - begin >= 2 && *begin == '"' && end[-1] == '"') {
        ++begin;
        --end;
      }
      if (begin == end) break;
      s.destination = begin;
      s.destinationLength = static_cast<size_t>(end - begin);
      return s;
    }
    while (*p != '\0' && !isBlank(*p) && !(quoted && *p == '"')) ++p;
    const uint16_t* wordEnd = p;
    if (quoted) {
      if (*p != '"') break;
      ++p;
    }
    // One table: the word's place in it says what it sets.
    static const char* const kWords[] = {"O=ALWAYS", "O=SKIP", "O=NEWER", "S", "X", "?"};
    unsigned i = 0;
    while (i < 6 && !is(word, wordEnd, kWords[i])) ++i;
    if (i < 3) {
      s.overwriteGiven = true;
      s.overwrite = static_cast<Overwrite>(i);
    } else if (i == 3) {
      s.silent = true;
    } else if (i == 4) {
      s.extractOnly = true;
    } else if (i == 5) {
      s.action = StubAction::Usage;
    } else {
      break;
    }
  }
  s.action = StubAction::BadUsage;
  return s;
}

}  // namespace tovi
