// Shared pieces of the tovisfx commands.
#pragma once

#include <string>

#include "sfx/session.h"

namespace tovi::tool {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Opens FILE as a plain archive or, when it begins with "MZ", as an SFX file
// whose configuration block is read at `offset` (the project's constant when
// negative). Prints a message and returns false when it cannot.
bool openArchive(SfxSession& session, const char* path, long offset, bool* isSfx = nullptr);

// Parses "--offset N" style numbers; false on anything but a whole number.
bool parseNumber(const char* text, long& value);

// Shift_JIS bytes to UTF-8 for display.
std::string sjisToUtf8(const char* sjis);
// A JSON string literal of UTF-8 text.
std::string jsonString(const std::string& utf8);

int usage(const char* message);

int cmdList(int argc, char** argv);
int cmdTest(int argc, char** argv);
int cmdExtract(int argc, char** argv);
int cmdMake(int argc, char** argv);
int cmdPack(int argc, char** argv);

}  // namespace tovi::tool
