/*
 * Turns the command line's method, --level and --threads into pack options, and implements
 * PackConsole, the reporter the packer calls with messages and progress. A message first clears
 * any drawn bar, then prints the escaped text on its own line. Progress redraws one
 * carriage-return line, and only when the shown value changes. finish erases that line and is also
 * run by the destructor. exitStatus maps the packer's status to the tool's exit codes.
 */
#include "packing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "tool.h"

namespace tovi::tool {

// A method the encoder writes, by its id ("-lh5-") or the id without its
// dashes ("lh5").
bool parseMethod(const char* text, encode::Method& method) {
  for (const encode::Method m : encode::kWrittenMethods) {
    const char* id = encode::methodId(m);
    // The id itself, or three characters matched against the id past its first dash: "lh5" matches
    // "-lh5-".
    if (strcmp(text, id) == 0 || (strlen(text) == 3 && strncmp(text, id + 1, 3) == 0)) {
      method = m;
      return true;
    }
  }
  return false;
}

const char kPackOptionsUsage[] =
    "  --level L    fast, normal (default) or max, or 1 (fastest) to 9 (smallest);\n"
    "               the same level gives the same archive on any machine.\n"
    "  --threads N  pack on N threads (default: one per processor).";

bool parsePackOption(int argc, char** argv, int& i, pack::PackOptions& options, const char*& bad) {
  const char* a = argv[i];
  const bool level = strcmp(a, "--level") == 0;
  if (!level && strcmp(a, "--threads") != 0) return false;
  // A missing value reads as "", which is neither a number nor a name, so it ends in the bad-value
  // message.
  const char* value = i + 1 < argc ? argv[++i] : "";
  char* end = nullptr;
  const long n = strtol(value, &end, 10);
  // Only a wholly numeric value counts; "3x" or "" does not.
  const bool number = end != value && *end == '\0';
  if (level) {
    static const struct {
      const char* name;
      int level;
    } kNames[] = {{"fast", 1}, {"normal", pack::kNormalLevel}, {"max", 9}};
    // 0 means not chosen; a level name then overrides it.
    int chosen = number && n >= 1 && n <= 9 ? static_cast<int>(n) : 0;
    for (const auto& k : kNames) {
      if (strcmp(value, k.name) == 0) chosen = k.level;
    }
    if (chosen == 0) {
      bad = "--level takes fast, normal, max or 1-9";
    } else {
      options.tuning = encode::tuningForLevel(chosen);
    }
  } else if (number && n >= 1 && n <= 64) {
    options.threads = static_cast<int>(n);
  } else {
    bad = "--threads takes 1-64";
  }
  return true;
}

PackConsole::PackConsole() : enabled_(platform::isTerminal(stderr)) {}

PackConsole::~PackConsole() { finish(); }

void PackConsole::message(const std::string& text) {
  finish();
  fprintf(stderr, "tovisfx: %s\n", shownText(text).c_str());
}

// One line, redrawn when the shown value changes.
void PackConsole::progress(uint64_t done, uint64_t total, const pack::PackItem& item) {
  if (!enabled_) return;
  // A total of 0 counts as complete, and the value is capped at 1000: 250 done of 1000 gives 250,
  // shown as 25%.
  const unsigned permille = total == 0 ? 1000u : static_cast<unsigned>(std::min<uint64_t>(1000, done * 1000 / total));
  const auto now = std::chrono::steady_clock::now();
  // The shown name is recomputed only when a different item arrives.
  if (&item != item_) {
    item_ = &item;
    itemName_ = shownName(item.entryPath.c_str());
  }
  // With an unchanged value, a new name is drawn at most every 100 ms; a changed value is always
  // drawn.
  if (drawn_ && permille == permille_ && (itemName_ == drawnName_ || now - last_ < std::chrono::milliseconds(100))) {
    return;
  }
  permille_ = permille;
  drawnName_ = itemName_;
  last_ = now;
  drawn_ = true;
  constexpr int kWidth = 30;
  // For example, 500 permille fills 15 of the 30 places.
  const int filled = static_cast<int>(permille * kWidth / 1000);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kWidth, ' ');
  std::string label = drawnName_;
  // Longer names become "..." plus at most their last 37 bytes, so the label stays within 40.
  if (label.size() > 40) {
    // The end of the name, starting on a whole UTF-8 character.
    size_t from = label.size() - 37;
    while (from < label.size() && (static_cast<uint8_t>(label[from]) & 0xC0) == 0x80) ++from;
    label = "..." + label.substr(from);
  }
  fprintf(stderr, "\r%3u%% [%s] %-40s", permille / 10, bar.c_str(), label.c_str());
  fflush(stderr);
}

void PackConsole::finish() {
  if (!enabled_ || !drawn_) return;
  // Eighty spaces cover the widest bar line, which is 78 characters.
  fprintf(stderr, "\r%*s\r", 80, "");
  fflush(stderr);
  drawn_ = false;
}

// WriteFailed, and any value not listed, becomes kFailed.
int PackConsole::exitStatus(pack::PackStatus status) {
  switch (status) {
    case pack::PackStatus::Ok:
      return kOk;
    case pack::PackStatus::BadInput:
      return kUsage;
    case pack::PackStatus::WriteFailed:
      break;
  }
  return kFailed;
}

}  // namespace tovi::tool
