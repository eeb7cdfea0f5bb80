// The stub's command line: switches for scripts and installers (a silent
// run, the destination, extraction only, the overwrite policy, a listing or
// a test of the entries).
// Case-insensitive, each starting with "/" or "-".
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/run.h"  // Overwrite

namespace tovi {

enum class StubAction : uint8_t {
  Extract,   // the normal run (silent or not)
  List,      // /L: the entries, as `tovisfx list` shows them
  ListJson,  // /L=JSON: as `tovisfx list --json`
  Test,      // /T: every entry decoded and its CRC checked, as `tovisfx test`
  Usage,     // /?: show the switches
  BadUsage,  // an unknown switch or a stray word: the switches, and nothing done
};

struct StubSwitches {
  StubAction action = StubAction::Extract;
  bool silent = false;       // /S
  bool extractOnly = false;  // /X: no shortcuts, no launch
  bool overwriteGiven = false;
  Overwrite overwrite = Overwrite::Always;
  // /D=PATH: where PATH starts in the command line and its length in
  // UTF-16 units (the rest of the line, as NSIS takes it, trailing blanks
  // and one pair of enclosing quotes dropped); null when not given.
  const uint16_t* destination = nullptr;
  size_t destinationLength = 0;
};

// Reads a whole command line as Windows gives it (UTF-16, the program's own
// name first, quoted or not). Anything it does not know makes BadUsage.
StubSwitches parseSwitches(const uint16_t* commandLine);

}  // namespace tovi
