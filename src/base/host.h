// What the extraction run needs from whoever shows it to a person: the stub
// implements it with window messages, the tool with terminal output, tests
// with recorders. Every call comes from the worker thread.
#pragma once

#include <cstdint>

namespace tovi {

enum class MessageKind : uint8_t {
  UnknownHeader,          // "Unknown header", caption "Tovi SFX", error icon
  CorruptFile,            // "ファイル %s が壊れています。", no caption, warning icon
  FolderCannotBeCreated,  // "フォルダを作成できません", no caption, warning icon
  WriteFailed,            // "ファイル %s を書き込めません。", no caption, warning icon
  ArchiveDamaged,         // "アーカイブが壊れています。", no caption, warning icon
  LinkInTheWay,           // "ファイル %s はリンクの先に…展開しません。" (stub), no caption, warning icon
  NameNotAllowed,         // "ファイル %s の名前は Windows では使えません。" (stub), no caption, warning icon
};

class ExtractionHost {
 public:
  // Before each entry, with the entry path as read ("/" separated, not cleaned).
  virtual void showEntryName(const char* path) { (void)path; }
  // A new progress position (a percentage; only sent when it changes).
  virtual void setProgress(uint32_t position) { (void)position; }
  // A message the user must see at once; returns when it has been seen.
  virtual void showMessage(MessageKind kind, const char* text) {
    (void)kind;
    (void)text;
  }
  // An entry that was passed over without a message (unknown method, a path
  // that cleans to nothing or could not be created). For the tool's report.
  virtual void entrySkipped(const char* path, const char* reason) {
    (void)path;
    (void)reason;
  }
#if !defined(TOVI_COMPACT)
  // A damaged entry's data, kept under a marked name beside the older file
  // it must not replace (the tool's --keep-damaged).
  virtual void damagedKept(const char* path) { (void)path; }
  // A file already in the entry's place that the overwrite policy keeps.
  virtual void existingKept(const char* path) { (void)path; }
#endif
  // The worker's last act: aborted is true when the abort flag was cleared.
  virtual void runFinished(bool aborted) { (void)aborted; }

 protected:
  ~ExtractionHost() = default;
};

}  // namespace tovi
