#include "shell/link_paths.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "base/text.h"

namespace tovi::shell {
namespace {

// The parts one after another; false when they do not fit (one loop where
// a chain of calls would repeat the buffer's arguments).
bool joinTexts(char* out, size_t size, std::initializer_list<const char*> parts) {
  out[0] = '\0';
  for (const char* part : parts) {
    if (!appendText(out, size, part)) return false;
  }
  return true;
}

}  // namespace

bool shortcutBaseName(const char* shortcutName, const char* shortcutTarget, char* out, size_t size) {
  // One bounded copy of [name, end) for both the name given and the one
  // taken from the target.
  const char* name = shortcutName;
  const char* end = name + strlen(name);
  if (name == end) {
    // The file name starts behind the drive and the last separator; the
    // extension is its last dot and everything after it. A lead byte that
    // ends the text stands alone.
    name = shortcutTarget;
    if (name[0] != '\0' && name[1] == ':') name += 2;
    const char* dot = nullptr;
    const char* p = name;
    for (; *p != '\0'; ++p) {
      auto b = static_cast<uint8_t>(*p);
      if (isSjisLeadByte(b) && p[1] != '\0') {
        ++p;
      } else if (b == '\\' || b == '/') {
        name = p + 1;
        dot = nullptr;
      } else if (b == '.') {
        dot = p;
      }
    }
    end = dot ? dot : p;
  }
  const auto length = static_cast<size_t>(end - name);
  if (length >= size) return false;
  memcpy(out, name, length);
  out[length] = '\0';
  return true;
}

bool linkFilePath(const char* folder, const char* baseName, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  if (folder[0] == '\0') return false;
  return joinTexts(out, size, {folder, "\\", baseName, ".lnk"});
}

bool shortcutTargetPath(const char* destinationDir, const char* shortcutTarget, char* out, size_t size) {
  return copyText(out, size, destinationDir) && appendBackslash(out, size) && appendText(out, size, shortcutTarget);
}

bool launchPath(const char* destinationDir, const char* runAfterExtract, char* out, size_t size) {
  return size != 0 && joinTexts(out, size, {destinationDir, "\\", runAfterExtract});
}

}  // namespace tovi::shell
