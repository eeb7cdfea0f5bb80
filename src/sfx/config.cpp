#include "sfx/config.h"

#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "sfx/session.h"

namespace tovi {
namespace {

bool readByte(FILE* file, uint8_t& value) { return fread(&value, 1, 1, file) == 1; }

// Reads `count` bytes into a new string of count + 1 bytes.
bool readText(FILE* file, uint8_t count, char*& out) {
  out = static_cast<char*>(malloc(count + 1u));
  if (!out) return false;
  out[count] = '\0';
  return fread(out, 1, count, file) == count;
}

bool copyCurrentDirectory(char*& out) {
  char dir[platform::kMaxPath];  // written whole when the call succeeds
  if (!platform::currentDirectory(dir, sizeof dir)) return false;
  out = duplicateText(dir, strlen(dir));
  return out != nullptr;
}

bool hasDrive(const char* path) { return path[0] != '\0' && path[1] == ':'; }

bool defaultTitle(SfxSession& s) {
  // An empty title read from the block is replaced.
  free(s.windowTitle);
  s.windowTitle = duplicateText(kDefaultTitle, sizeof kDefaultTitle - 1);
  return s.windowTitle != nullptr;
}

}  // namespace

bool useDefaultConfig(SfxSession& s) { return defaultTitle(s) && copyCurrentDirectory(s.destinationDir); }

// Out of line: inlined, its buffer would sit in the frame of the stub's
// start-up, where every local would then need a longer offset.
[[gnu::noinline]] bool resolveDestination(const char* destination, bool useProgramFiles, char* out, size_t size) {
  // Nothing shorter holds a destination (a drive alone takes three bytes),
  // and the drive below is written before any length is looked at.
  if (size < 3) return false;
  out[0] = '\0';
  // A destination with a drive letter stands as it is; else a folder goes
  // before it.
  if (!hasDrive(destination)) {
    if (useProgramFiles) {
      char windows[platform::kMaxPath];  // written whole when the call succeeds
      if (!platform::windowsDirectory(windows, sizeof windows)) return false;
      if (hasDrive(windows)) {
        out[0] = windows[0];
        out[1] = ':';
        out[2] = '\0';
      }
      if (!appendText(out, size, "\\Program Files\\")) return false;
    } else if (!platform::currentDirectory(out, size) || !appendBackslash(out, size)) {
      return false;
    }
  }
  return appendText(out, size, destination);
}

bool readConfigBlock(SfxSession& s) {
  FILE* f = s.archiveFile;
  // The fields in their order, each led by one byte: the first byte (is
  // there more, the overwrite policy), then the title, the Program Files
  // flag, the destination, the shortcut target, the three option bytes, the
  // file to open and the shortcut's name; a text's byte is its length, and
  // that many bytes follow. A block without fields reads as one whose texts
  // are all empty: the default title, the current directory.
  //
  // Each leading byte's text, if it leads one: the text's place in the
  // session, in pointer-sized steps (a byte each, where a member pointer
  // takes four).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define TOVI_TEXT(m) static_cast<uint8_t>(offsetof(SfxSession, m) / sizeof(char*))
  static_assert(offsetof(SfxSession, storedDestination) < 256 * sizeof(char*));
  static constexpr uint8_t kTexts[] = {0, TOVI_TEXT(windowTitle), 0, TOVI_TEXT(storedDestination),
                                       TOVI_TEXT(shortcutTarget), 0, 0, 0, TOVI_TEXT(runAfterExtract),
                                       TOVI_TEXT(shortcutName)};
#undef TOVI_TEXT
#pragma GCC diagnostic pop
  // Every leading byte (one array: it is cleared in fewer instructions than
  // separate bytes); a block without fields leaves the rest 0.
  uint8_t lead[10] = {};
  uint8_t& present = lead[0];
  const uint8_t &titleLength = lead[1], &programFiles = lead[2], &destinationLength = lead[3];
  for (size_t i = 0; i < sizeof lead; ++i) {
    if (!readByte(f, lead[i])) return false;
    if (i == 0) {
      // kPolicyMark with a policy of 1 or 2: 0xA2 to 0xA5.
      if (present >= (kPolicyMark | 2) && present <= (kPolicyMark | 5)) {
        s.overwrite = static_cast<uint8_t>((present >> 1) & 3u);
        present &= 1;
      }
      if (present == 0) break;
    } else if (kTexts[i] != 0 && !readText(f, lead[i], reinterpret_cast<char**>(&s)[kTexts[i]])) {
      return false;
    }
  }
  s.startMenuOption = lead[5];
  s.desktopOption = lead[6];
  s.sendToOption = lead[7];
  s.useProgramFiles = programFiles != 0;
  if (titleLength == 0 && !defaultTitle(s)) return false;
  // Without a stored destination, the current directory. A resolved
  // destination that would not fit the path buffer is refused rather than
  // cut: a shortened name would extract somewhere unintended.
  char resolved[platform::kMaxPath];  // written whole when either call succeeds
  if (destinationLength == 0 ? !platform::currentDirectory(resolved, sizeof resolved)
                             : !resolveDestination(s.storedDestination, s.useProgramFiles, resolved, sizeof resolved)) {
    return false;
  }
  s.destinationDir = duplicateText(resolved, strlen(resolved));
  if (!s.destinationDir) return false;
  s.configPresent = present != 0;
  return true;
}

size_t encodeConfigBlock(const SfxConfig* c, uint8_t* out, size_t size, Overwrite overwrite) {
  if (size == 0) return 0;
  if (c) overwrite = c->overwrite;
  const uint8_t policy = static_cast<uint8_t>(overwrite);
  const uint8_t fields = c ? 1 : 0;
  const uint8_t first = policy == 0 ? fields : static_cast<uint8_t>(kPolicyMark | policy << 1 | fields);
  if (!c) {
    out[0] = first;
    return 1;
  }
  size_t n = 0;
  auto put = [&](uint8_t b) {
    if (n < size) out[n] = b;
    ++n;
  };
  bool ok = true;
  auto text = [&](const char* t) {
    size_t len = strlen(t);
    if (len > 255) ok = false;
    put(static_cast<uint8_t>(len));
    for (size_t i = 0; i < len && i < 255; ++i) put(static_cast<uint8_t>(t[i]));
  };
  put(first);
  text(c->title);
  put(c->useProgramFiles ? 1 : 0);
  text(c->destination);
  text(c->shortcutTarget);
  put(c->startMenuOption);
  put(c->desktopOption);
  put(c->sendToOption);
  text(c->runAfterExtract);
  text(c->shortcutName);
  if (!ok || n > size) return 0;
  return n;
}

}  // namespace tovi
