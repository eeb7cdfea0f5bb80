#include "ui/name_fit.h"

#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace tovi::ui {

// The name display's lead bytes start at 0x81.
void unifyNameSeparators(char* text) { unifyDirectorySeparators(text, '/'); }

void fitEntryName(const char* path, char* shown, MeasureText measure, void* context, long labelWidth) {
  // work and head never grow beyond the path; shown by at most "...".
  char work[platform::kMaxPath];
  char head[platform::kMaxPath];
  size_t length = 0;
  while (length < platform::kMaxPath - 1 && path[length] != '\0') ++length;
  memcpy(work, path, length);
  work[length] = '\0';
  unifyNameSeparators(work);
  memcpy(shown, work, length + 1);
  if (!measure) return;

  long width = 0;
  if (!measure(context, shown, strlen(shown), &width)) return;
  while (width > labelWidth) {
    size_t n = strlen(work);
    size_t h = n / 2;
    if (h == 0) break;
    memcpy(head, work, h);
    if (isSjisLeadByte(static_cast<uint8_t>(head[h - 1]))) --h;
    head[h] = '\0';
    memcpy(shown, head, h);
    memcpy(shown + h, "...", 3);
    // The cut starts at the middle byte of work (n / 2, before any lead byte
    // was dropped from head) and takes the byte behind it too when that one
    // may be the second byte of a two-byte character.
    size_t middle = n / 2;
    auto next = static_cast<uint8_t>(work[middle + 1]);
    size_t k = (next >= 0x40 && next <= 0xFC && next != 0x7F) ? 2 : 1;
    const char* tail = work + middle + k;
    size_t tailLength = strlen(tail);
    memcpy(shown + h + 3, tail, tailLength + 1);
    memcpy(head + h, tail, tailLength + 1);
    memcpy(work, head, h + tailLength + 1);
    if (!measure(context, shown, strlen(shown), &width)) break;
  }
}

}  // namespace tovi::ui
