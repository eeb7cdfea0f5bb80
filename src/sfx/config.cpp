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

bool resolveDestination(const char* destination, bool useProgramFiles, char* out, size_t size) {
  if (size == 0) return false;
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
  // The fields in their order, each led by one byte: F the first byte (is
  // there more, the overwrite policy), T a length byte and that many bytes
  // of text, P the Program Files flag, B an option byte. A block without
  // fields reads as one whose texts are all empty: the default title, the
  // current directory.
  static constexpr char* SfxSession::*kTexts[] = {&SfxSession::windowTitle, &SfxSession::storedDestination,
                                                  &SfxSession::shortcutTarget, &SfxSession::runAfterExtract,
                                                  &SfxSession::shortcutName};
  static constexpr uint8_t SfxSession::*kOptions[] = {&SfxSession::startMenuOption, &SfxSession::desktopOption,
                                                      &SfxSession::sendToOption};
  uint8_t present;  // the first read sets it
  // The Program Files flag, then the texts' lengths; a block without fields
  // leaves them 0. One array: it is cleared in fewer instructions than
  // separate bytes.
  uint8_t stored[8] = {};
  uint8_t& programFiles = stored[0];
  uint8_t* const lengths = stored + 1;
  size_t t = 0, b = 0;
  for (const char* field = "FTPTTBBBTT"; *field != '\0'; ++field) {
    // One read for every field's leading byte.
    uint8_t& value = *field == 'F'   ? present
                     : *field == 'T' ? lengths[t]
                     : *field == 'P' ? programFiles
                                     : s.*kOptions[b++];
    if (!readByte(f, value)) return false;
    if (*field == 'F') {
      // kPolicyMark with a policy of 1 or 2: 0xA2 to 0xA5.
      if (present >= (kPolicyMark | 2) && present <= (kPolicyMark | 5)) {
        s.overwrite = static_cast<uint8_t>((present >> 1) & 3u);
        present &= 1;
      }
      if (present == 0) break;
    } else if (*field == 'T' && !readText(f, value, s.*kTexts[t++])) {
      return false;
    }
  }
  s.useProgramFiles = programFiles != 0;
  if (lengths[0] == 0 && !defaultTitle(s)) return false;
  // Without a stored destination, the current directory. A resolved
  // destination that would not fit the path buffer is refused rather than
  // cut: a shortened name would extract somewhere unintended.
  char resolved[platform::kMaxPath];  // written whole when either call succeeds
  if (lengths[1] == 0 ? !platform::currentDirectory(resolved, sizeof resolved)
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
