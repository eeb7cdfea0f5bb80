// Encoder speed and size in-process, for tuning: packs each file with the
// given method and settings and prints packed bytes and MB/s (CPU time).
//   encode_bench [--method lh5|lh6|lh7] [--level 1-9] [--lazy 0|1] [--depth N] [--nice N]
//                [--passes N] [--split N] [--resplit 0|1] [--chunk BYTES]
//                [--segment BYTES] [--threads N] FILE...
// (--level first: the other settings change the level's.)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "encode/encoder.h"

int main(int argc, char** argv) {
  tovi::encode::Method method = tovi::encode::Method::Lh7;
  tovi::encode::Tuning tuning;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // number() reads the next argument as an integer and moves i past it. With nothing after the
    // option it gives 0 and moves nothing, so a trailing "--depth" sets depth 0.
    auto number = [&]() { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    // A method name other than lh5 or lh6 falls to Lh7. "--method" as the last argument fails this
    // test and ends up taken as a file name.
    if (a == "--method" && i + 1 < argc) {
      const std::string m = argv[++i];
      method = m == "lh5" ? tovi::encode::Method::Lh5 : m == "lh6" ? tovi::encode::Method::Lh6 : tovi::encode::Method::Lh7;
    } else if (a == "--level") {
      // tuningForLevel replaces the whole Tuning, so settings given before --level are lost. The
      // thread count is the only one carried across.
      const int threads = tuning.threads;
      tuning = tovi::encode::tuningForLevel(number());
      tuning.threads = threads;
    } else if (a == "--threads") {
      tuning.threads = number();
    } else if (a == "--split") {
      tuning.splitSymbols = static_cast<uint32_t>(number());
    } else if (a == "--lazy") {
      tuning.lazy = number() != 0;
    } else if (a == "--resplit") {
      tuning.resplit = number() != 0;
    } else if (a == "--segment") {
      tuning.segmentSize = static_cast<uint32_t>(number());
    } else if (a == "--depth") {
      tuning.depth = number();
    } else if (a == "--nice") {
      tuning.niceLength = number();
    } else if (a == "--passes") {
      tuning.passes = number();
    } else if (a == "--chunk") {
      tuning.chunkSize = static_cast<uint32_t>(number());
    } else {
      // Any other argument, a misspelled option too, is taken as a file to pack.
      files.push_back(a);
    }
  }
  if (files.empty()) {
    fprintf(stderr, "usage: encode_bench [--method M] [--level L] [--lazy 0|1] [--depth N] [--nice N] [--passes N] [--split N] [--resplit 0|1]"
            " [--chunk B] [--segment B] [--threads N] FILE...\n");
    return 2;
  }
  uint64_t totalIn = 0, totalOut = 0;
  double totalSeconds = 0, totalWall = 0;
  for (const std::string& name : files) {
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) {
      perror(name.c_str());
      // The first file that cannot be opened ends the run with status 1, before the total line is
      // printed.
      return 1;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    // Both clocks wrap only compressBuffer, not the reading of the file. clock() gives the
    // process's processor time and steady_clock the elapsed time, hence the two rates.
    const clock_t start = clock();
    const auto wallStart = std::chrono::steady_clock::now();
    const std::vector<uint8_t> packed = tovi::encode::compressBuffer(method, data.data(), data.size(), tuning);
    const double seconds = static_cast<double>(clock() - start) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // A rate is bytes / seconds / 1e6, with 0.0 printed for a zero time instead of a division by
    // zero. For example, 10,000,000 bytes in 0.5 s prints 20.00.
    printf("%-20s %10zu -> %10zu  %6.2f MB/s CPU %6.2f MB/s wall\n", name.c_str(), data.size(), packed.size(),
           seconds > 0 ? static_cast<double>(data.size()) / seconds / 1e6 : 0.0,
           wall > 0 ? static_cast<double>(data.size()) / wall / 1e6 : 0.0);
    totalWall += wall;
    totalIn += data.size();
    totalOut += packed.size();
    totalSeconds += seconds;
  }
  // The total divides summed input by summed time, so longer files weigh more than in an average
  // of the per-file rates. The settings printed are those after every option was applied.
  printf("%-20s %10llu -> %10llu  %6.2f MB/s CPU %6.2f MB/s wall  (%s%s depth %d nice %d passes %d split %u%s chunk %u"
         " segment %u threads %d)\n",
         "total", static_cast<unsigned long long>(totalIn), static_cast<unsigned long long>(totalOut),
         totalSeconds > 0 ? static_cast<double>(totalIn) / totalSeconds / 1e6 : 0.0,
         totalWall > 0 ? static_cast<double>(totalIn) / totalWall / 1e6 : 0.0, tovi::encode::methodId(method),
         tuning.lazy ? " lazy" : "",
         tuning.depth, tuning.niceLength, tuning.passes, tuning.splitSymbols, tuning.resplit ? " resplit" : "",
         tuning.chunkSize, tuning.segmentSize, tuning.threads);
  return 0;
}
