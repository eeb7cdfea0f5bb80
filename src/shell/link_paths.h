// The names around the shortcuts and the launch after extraction, formed
// apart from the shell calls. Every result is a byte string of at most 259
// bytes; a combination that would not fit is refused (false), never cut.
#pragma once

#include <cstddef>

namespace tovi::shell {

// Base name of the link file: shortcutName when not empty, else the file
// name of shortcutTarget without its directory and its extension. A trail
// byte 0x5C of a two-byte character is not taken for a separator.
bool shortcutBaseName(const char* shortcutName, const char* shortcutTarget, char* out, size_t size);

// folder + "\" + base name + ".lnk". False also when the folder is empty: a
// shortcut whose folder could not be located is not made.
bool linkFilePath(const char* folder, const char* baseName, char* out, size_t size);

// What the link points to: destinationDir, a separator unless it already
// ends with one, then shortcutTarget.
bool shortcutTargetPath(const char* destinationDir, const char* shortcutTarget, char* out, size_t size);

// The file opened after extraction: destinationDir + "\" + runAfterExtract
// (the separator is always added).
bool launchPath(const char* destinationDir, const char* runAfterExtract, char* out, size_t size);

}  // namespace tovi::shell
