// The command line's side of packing, shared by `pack` and the folder form
// of `make`: their options, and what the user sees while the archive is
// written (messages on stderr, a progress bar when stderr is a terminal).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "pack/pack.h"

namespace tovi::tool {

// "lh0", "lh5", "lh6", "lh7" (also written "-lh5-").
bool parseMethod(const char* text, encode::Method& method);
// --level and --threads: takes the option at argv[i] (moving i past its
// value) into options and returns true, or returns false when argv[i] is
// neither. A bad value sets `bad` to the usage message.
bool parsePackOption(int argc, char** argv, int& i, pack::PackOptions& options, const char*& bad);
// Their lines of the usage texts.
extern const char kPackOptionsUsage[];

// The pack's messages on stderr, names escaped; its progress as a bar on
// stderr when that is a terminal.
class PackConsole : public pack::PackReporter {
 public:
  PackConsole();
  ~PackConsole() override;
  PackConsole(const PackConsole&) = delete;
  PackConsole& operator=(const PackConsole&) = delete;

  void message(const std::string& text) override;
  void progress(uint64_t done, uint64_t total, const pack::PackItem& item) override;
  // Clears the bar; call before the command prints its result.
  void finish();

  // The pack's status as the tool's exit status.
  static int exitStatus(pack::PackStatus status);

 private:
  bool enabled_;
  const pack::PackItem* item_ = nullptr;
  std::string itemName_;   // item_'s name as shown
  std::string drawnName_;  // the name in the bar
  bool drawn_ = false;
  unsigned permille_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace tovi::tool
