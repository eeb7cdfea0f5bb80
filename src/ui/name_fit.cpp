#include "ui/name_fit.h"

#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace tovi::ui {

// The name display's lead bytes start at 0x81.
void unifyNameSeparators(char* text) { unifyDirectorySeparators(text, '/'); }

void fitEntryName(const char* path, char* shown, MeasureText measure, void* context, long labelWidth) {
  // work never grows beyond the path; shown by at most "...".
  char work[platform::kMaxPath];
  copyText(work, sizeof work, path);
  size_t length = strlen(work);
  unifyNameSeparators(work);
  memcpy(shown, work, length + 1);
  if (!measure) return;

  long width = 0;
  if (!measure(context, shown, length, &width)) return;
  while (width > labelWidth) {
    const size_t middle = length / 2;
    size_t h = middle;
    if (h == 0) break;
    if (isSjisLeadByte(static_cast<uint8_t>(work[h - 1]))) --h;
    // The cut starts at the middle byte (before any lead byte was dropped
    // from the head) and takes the byte behind it too when that one may be
    // the second byte of a two-byte character.
    auto next = static_cast<uint8_t>(work[middle + 1]);
    const size_t tail = middle + ((next >= 0x40 && next <= 0xFC && next != 0x7F) ? 2 : 1);
    // Head and tail close up in work (the tail moves left: byte by byte
    // from the front); shown has "..." between them.
    size_t i = h;
    for (size_t j = tail; (work[i] = work[j]) != '\0'; ++i, ++j) {
    }
    length = i;
    memcpy(shown, work, h);
    memcpy(shown + h, "...", 3);
    memcpy(shown + h + 3, work + h, length - h + 1);
    if (!measure(context, shown, length + 3, &width)) break;
  }
}

}  // namespace tovi::ui
