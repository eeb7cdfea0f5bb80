// tovisfx make: lays the stub, the configuration block and an LZH archive
// into one self-extracting executable.
//
//   tovisfx make OUT.exe --archive ARCHIVE.lzh [--stub STUB] [options]
//   tovisfx make OUT.exe PATH... [--stub STUB] [options]   (packed by our encoder)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


#include "packing.h"
#include "platform/platform.h"
#include "sfx/config.h"
#include "sfx/layout.h"
#include "sfx/session.h"
#include "tool.h"

namespace tovi::tool {
namespace {

// Windows starts no executable file of 4 GiB or more; past 2 GiB the stub
// and the tool read SFX files with 64-bit positions.
constexpr uint64_t kMaxSfxSize = 0xFFFFFFFFull;
constexpr char kMaxSfxReason[] = "Windows does not start an executable file of 4 GiB or more";

const char kMakeUsage[] =
    "usage: tovisfx make OUT.exe (--archive ARCHIVE.lzh | PATH...) [--stub STUB] [options]\n"
    "configuration (texts in UTF-8, stored as Shift_JIS, at most 255 bytes each):\n"
    "  --title T              window and dialog title (default \"Tovi SFX\")\n"
    "  --dest D               destination folder, absolute (C:\\...) or relative\n"
    "  --program-files        a relative destination goes under \\Program Files\\\n"
    "  --admin                the SFX asks for administrator rights when started (implied by\n"
    "                         --program-files, whose folders need them)\n"
    "  --shortcut-target P    extracted file (relative to the destination) the shortcuts point to\n"
    "  --shortcut-name N      base name of the shortcut files (default: the target's name)\n"
    "  --start-menu V         V: no, ask (offered, unticked), yes (offered, ticked),\n"
    "  --desktop V               force (made without a choice), or a byte 0-3\n"
    "  --send-to V\n"
    "  --run P                extracted file opened after a clean run\n"
    "  --confirm              ask for the destination with no other setting\n"
    "  --overwrite P          a file already in an entry's place: always replaced (default),\n"
    "                         skip (kept) or newer (replaced only when older than the entry);\n"
    "                         the SFX's /O= switch overrides it\n"
    "  --method M             the folder form's method: lh7 (default), lh6, lh5 or lh0\n"
    "  --follow-links         the folder form packs what symbolic links lead to (else skipped)\n"
    "  --level L, --threads N the folder form's level and threads (see tovisfx pack --help)\n"
    "Any configuration option makes the SFX show the destination dialog.\n"
    "The stub is tovisfx-stub.exe next to this program or in the build tree.";

struct MakeOptions {
  std::string output;
  std::string archive;             // --archive
  std::vector<std::string> paths;  // the folder form
  std::string stub;
  encode::Method method = encode::Method::Lh7;  // the folder form
  bool followLinks = false;                     // the folder form
  pack::PackOptions packing;                    // its level and threads
  bool configured = false;
  // UTF-8 as given.
  std::string title, destination, shortcutTarget, shortcutName, runAfterExtract;
  bool useProgramFiles = false;
  bool admin = false;  // --admin, or implied by --program-files
  Overwrite overwrite = Overwrite::Always;
  uint8_t startMenu = 0, desktop = 0, sendTo = 0;
};

bool parseOption(const char* text, uint8_t& value) {
  static const struct {
    const char* name;
    uint8_t value;
  } kNames[] = {{"no", 0}, {"ask", 1}, {"force", 2}, {"yes", 3}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
  for (const auto& n : kNames) {
    if (strcmp(text, n.name) == 0) {
      value = n.value;
      return true;
    }
  }
  return false;
}

// Parses the command line; returns kOk, or the status to exit with.
int parseArguments(int argc, char** argv, MakeOptions& o) {
  struct TextOption {
    const char* flag;
    std::string MakeOptions::*field;
  };
  static const TextOption kTexts[] = {
      {"--title", &MakeOptions::title},
      {"--dest", &MakeOptions::destination},
      {"--shortcut-target", &MakeOptions::shortcutTarget},
      {"--shortcut-name", &MakeOptions::shortcutName},
      {"--run", &MakeOptions::runAfterExtract},
  };
  struct ChoiceOption {
    const char* flag;
    uint8_t MakeOptions::*field;
  };
  static const ChoiceOption kChoices[] = {
      {"--start-menu", &MakeOptions::startMenu},
      {"--desktop", &MakeOptions::desktop},
      {"--send-to", &MakeOptions::sendTo},
  };
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    bool handled = false;
    for (const TextOption& t : kTexts) {
      if (strcmp(a, t.flag) == 0) {
        if (++i >= argc) return usage((std::string(t.flag) + " needs a value").c_str());
        o.*t.field = argv[i];
        o.configured = handled = true;
      }
    }
    for (const ChoiceOption& c : kChoices) {
      if (strcmp(a, c.flag) == 0) {
        if (++i >= argc || !parseOption(argv[i], o.*c.field)) {
          return usage((std::string(c.flag) + " takes no, ask, yes, force or 0-3").c_str());
        }
        o.configured = handled = true;
      }
    }
    if (handled) continue;
    if (strcmp(a, "--program-files") == 0) {
      o.useProgramFiles = o.configured = o.admin = true;
    } else if (strcmp(a, "--admin") == 0) {
      o.admin = true;
    } else if (strcmp(a, "--overwrite") == 0) {
      if (++i >= argc || !parseOverwrite(argv[i], o.overwrite)) return usage("make: --overwrite takes always, skip or newer");
    } else if (strcmp(a, "--confirm") == 0) {
      o.configured = true;
    } else if (strcmp(a, "--archive") == 0 || strcmp(a, "--stub") == 0) {
      if (++i >= argc) return usage((std::string(a) + " needs a file").c_str());
      (a[2] == 'a' ? o.archive : o.stub) = argv[i];
    } else if (strcmp(a, "--method") == 0) {
      if (++i >= argc || !parseMethod(argv[i], o.method)) return usage("make: --method takes lh5, lh6, lh7 or lh0");
    } else if (strcmp(a, "--follow-links") == 0) {
      o.followLinks = true;
    } else if (const char* bad = nullptr; parsePackOption(argc, argv, i, o.packing, bad)) {
      if (bad) return usage((std::string("make: ") + bad).c_str());
    } else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      puts(kMakeUsage);
      return -1;
    } else if (a[0] == '-' && a[1] != '\0') {
      return usage((std::string("make: unknown option ") + a + "\n" + kMakeUsage).c_str());
    } else if (o.output.empty()) {
      o.output = a;
    } else {
      o.paths.push_back(a);
    }
  }
  if (o.output.empty()) return usage(kMakeUsage);
  if (o.archive.empty() == o.paths.empty()) {
    return usage("make: give either --archive ARCHIVE.lzh or the files and folders to pack");
  }
  return kOk;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  bytes.clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  if (!ok) error = "cannot read " + path;
  return ok;
}

// The archive's bytes, from --archive.
bool archiveFromFile(const MakeOptions& o, std::string& bytes, std::string& error) {
  return readWholeFile(o.archive, bytes, error);
}

bool fileExists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

// The stub: --stub, else next to this program, else in the build tree.
std::string findStub(const MakeOptions& o) {
  if (!o.stub.empty()) return o.stub;
  std::string beside = platform::programDirectory() + "tovisfx-stub.exe";
  if (fileExists(beside)) return beside;
#ifdef TOVI_SOURCE_DIR
  std::string built = std::string(TOVI_SOURCE_DIR) + "/build/win32/tovisfx-stub.exe";
  if (fileExists(built)) return built;
#endif
  return "";
}

// A configuration text: UTF-8 in, Shift_JIS out, at most 255 bytes. The
// block holds plain Shift_JIS only, so a character outside code page 932 is
// refused, naming the option that carried it.
bool toConfigText(const char* option, const std::string& utf8, std::string& sjis) {
  char buf[1024];
  size_t written = 0;
  if (!platform::utf8ToSjis(utf8.data(), utf8.size(), buf, sizeof buf, &written)) {
    fprintf(stderr, "tovisfx: make: %s \"%s\" has a character outside Shift_JIS (code page 932)\n", option,
            utf8.c_str());
    return false;
  }
  if (written > 255) {
    fprintf(stderr, "tovisfx: make: %s is %zu bytes in Shift_JIS; at most 255 fit\n", option, written);
    return false;
  }
  sjis.assign(buf, written);
  return true;
}

// Encodes the configuration block (a single byte without options).
bool buildConfigBlock(const MakeOptions& o, std::string& block) {
  if (!o.configured) {
    uint8_t first = 0;
    encodeConfigBlock(nullptr, &first, 1, o.overwrite);
    block.assign(1, static_cast<char>(first));
    return true;
  }
  std::string title, destination, target, name, run;
  if (!toConfigText("--title", o.title, title) || !toConfigText("--dest", o.destination, destination) ||
      !toConfigText("--shortcut-target", o.shortcutTarget, target) ||
      !toConfigText("--shortcut-name", o.shortcutName, name) || !toConfigText("--run", o.runAfterExtract, run)) {
    return false;
  }
  SfxConfig config;
  config.title = title.c_str();
  config.useProgramFiles = o.useProgramFiles;
  config.destination = destination.c_str();
  config.shortcutTarget = target.c_str();
  config.startMenuOption = o.startMenu;
  config.desktopOption = o.desktop;
  config.sendToOption = o.sendTo;
  config.runAfterExtract = run.c_str();
  config.shortcutName = name.c_str();
  config.overwrite = o.overwrite;
  uint8_t buf[8 + 5 * 256];
  size_t n = encodeConfigBlock(&config, buf, sizeof buf);
  if (n == 0) {
    fprintf(stderr, "tovisfx: make: the configuration does not fit its block\n");
    return false;
  }
  block.assign(reinterpret_cast<const char*>(buf), n);
  return true;
}

// Writes the pieces to a temporary file beside OUT and renames it into place.
// The stub's manifest asks for the rights of whoever starts it; the one of
// an SFX that writes where only administrators may asks for theirs, so that
// Windows neither redirects its writes into the user's VirtualStore nor
// lets them fail half-way. The stub's manifest leaves room behind its level
// for the longer name: the image keeps its size and layout.
bool requireAdministrator(std::string& stub) {
  static const char kInvoker[] = "level=\"asInvoker\"           ";
  static const char kAdministrator[] = "level=\"requireAdministrator\"";
  static_assert(sizeof kInvoker == sizeof kAdministrator);
  const size_t at = stub.find(kInvoker);
  if (at == std::string::npos) return false;
  stub.replace(at, sizeof kInvoker - 1, kAdministrator);
  return true;
}

bool writeOutput(const std::string& out, const std::string& stub, const std::string& block,
                 const std::string& archive) {
  const std::filesystem::path target(out);
  std::filesystem::path temporary;
  FILE* f = platform::createOutputTemporary(target, temporary);
  if (!f) {
    fprintf(stderr, "tovisfx: make: cannot create a temporary file beside %s: %s\n", shownText(out).c_str(),
            strerror(errno));
    return false;
  }
  bool ok = fwrite(stub.data(), 1, stub.size(), f) == stub.size() &&
            fwrite(block.data(), 1, block.size(), f) == block.size() &&
            fwrite(archive.data(), 1, archive.size(), f) == archive.size();
  ok = (fclose(f) == 0) && ok;
  ok = ok && platform::replaceOutput(temporary, target);
  if (!ok) {
    fprintf(stderr, "tovisfx: make: cannot write %s: %s\n", shownText(out).c_str(), strerror(errno));
    platform::discardOutputTemporary(temporary);
    return false;
  }
  return true;
}

// Pads the stub to where its configuration block goes: behind its image,
// where the PE headers say its last section ends, rounded up as the stub
// reckons it. A stub without PE headers must already end at the offset of
// earlier builds. False, with a message, for a stub that does not fit.
bool layStub(const std::string& stubPath, std::string& stub) {
  const uint32_t imageEnd = imageFileEnd(reinterpret_cast<const uint8_t*>(stub.data()), stub.size());
  if (imageEnd == 0) {
    if (stub.size() == kConfigOffset) return true;
    fprintf(stderr,
            "tovisfx: make: the stub %s is %zu bytes without PE headers; for such a stub this build lays the "
            "configuration at %u\n",
            stubPath.c_str(), stub.size(), static_cast<unsigned>(kConfigOffset));
    return false;
  }
  const uint32_t offset = configOffsetAfter(imageEnd);
  if (stub.size() < imageEnd || stub.size() > offset) {
    fprintf(stderr, "tovisfx: make: the stub %s is %zu bytes, but its image ends at %u\n", stubPath.c_str(),
            stub.size(), static_cast<unsigned>(imageEnd));
    return false;
  }
  stub.resize(offset, '\0');
  return true;
}

}  // namespace

int cmdMake(int argc, char** argv) {
  MakeOptions o;
  int status = parseArguments(argc, argv, o);
  if (status < 0) return kOk;  // --help
  if (status != kOk) return status;

  std::string block;
  if (!buildConfigBlock(o, block)) return kUsage;

  std::string stubPath = findStub(o);
  if (stubPath.empty()) {
    fprintf(stderr, "tovisfx: make: no tovisfx-stub.exe next to this program or in the build tree; use --stub\n");
    return kFailed;
  }
  std::string stub, error;
  if (!readWholeFile(stubPath, stub, error)) {
    fprintf(stderr, "tovisfx: make: %s\n", error.c_str());
    return kFailed;
  }
  if (!layStub(stubPath, stub)) return kUsage;
  if (o.admin && !requireAdministrator(stub)) {
    fprintf(stderr, "tovisfx: make: the stub %s has no execution level to raise to requireAdministrator\n",
            stubPath.c_str());
    return kFailed;
  }

  if (!o.paths.empty()) {
    // The folder form: packed by our encoder straight behind the stub and
    // the configuration block.
    PackConsole console;
    pack::PackPlan plan;
    status = PackConsole::exitStatus(pack::planPack(o.paths, {o.output}, plan, console, o.followLinks));
    if (status != kOk) return status;
    pack::PackOptions options = o.packing;
    options.method = o.method;
    options.sizeLimit = kMaxSfxSize;
    options.sizeLimitReason = kMaxSfxReason;
    status = PackConsole::exitStatus(pack::writePackedFile(
        o.output,
        [&](FILE* f) {
          return fwrite(stub.data(), 1, stub.size(), f) == stub.size() &&
                 fwrite(block.data(), 1, block.size(), f) == block.size();
        },
        plan, options, console));
    console.finish();
    if (status == kOk) {
      printf("%s: stub %zu + configuration %zu + archive of %zu entries (%llu bytes in)\n", o.output.c_str(),
             stub.size(), block.size(), plan.items.size(), static_cast<unsigned long long>(plan.totalBytes));
    }
    return status;
  }
  std::error_code ec;
  const uintmax_t archiveSize = std::filesystem::file_size(o.archive, ec);
  if (!ec && archiveSize > kMaxSfxSize - stub.size() - block.size()) {
    fprintf(stderr, "tovisfx: make: %s would be %llu bytes, more than %llu: %s\n", shownText(o.output).c_str(),
            static_cast<unsigned long long>(archiveSize + stub.size() + block.size()),
            static_cast<unsigned long long>(kMaxSfxSize), kMaxSfxReason);
    return kUsage;
  }
  std::string archive;
  bool haveArchive = archiveFromFile(o, archive, error);
  if (!haveArchive) {
    fprintf(stderr, "tovisfx: make: %s\n", error.c_str());
    return kFailed;
  }
  if (!writeOutput(o.output, stub, block, archive)) return kFailed;
  printf("%s: stub %zu + configuration %zu + archive %zu = %zu bytes\n", o.output.c_str(), stub.size(), block.size(),
         archive.size(), stub.size() + block.size() + archive.size());
  return kOk;
}

}  // namespace tovi::tool
