// tovisfx list: the configuration block and the entries of an archive.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "archive/header.h"
#include "decode/decode.h"
#include "platform/platform.h"
#include "tool.h"

namespace tovi::tool {
namespace {

const char kListUsage[] = "usage: tovisfx list [--json] [--offset N] FILE";

std::string formatTime(int32_t t) {
  time_t tt = t;
  struct tm tmv;
#ifdef _WIN32
  if (gmtime_s(&tmv, &tt) != 0) return "-";
#else
  if (!gmtime_r(&tt, &tmv)) return "-";
#endif
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

std::string optionName(uint8_t option) {
  switch (option) {
    case 0: return "no";
    case 1: return "ask";
    case 2: return "force";
    case 3: return "yes";
    default: return std::to_string(option);
  }
}

void printConfigText(const SfxSession& s) {
  printf("SFX configuration\n");
  if (!s.configPresent) {
    printf("  (none: title \"Tovi SFX\", extract into the current directory)\n\n");
    return;
  }
  printf("  title           : %s\n", shownName(s.windowTitle).c_str());
  printf("  destination     : %s%s\n", shownName(s.storedDestination).c_str(),
         s.useProgramFiles ? " (under Program Files)" : "");
  printf("  resolved        : %s\n", shownName(s.destinationDir).c_str());
  printf("  shortcut target : %s\n", shownName(s.shortcutTarget).c_str());
  printf("  shortcut name   : %s\n", shownName(s.shortcutName).c_str());
  printf("  start menu      : %s\n", optionName(s.startMenuOption).c_str());
  printf("  desktop         : %s\n", optionName(s.desktopOption).c_str());
  printf("  send to         : %s\n", optionName(s.sendToOption).c_str());
  printf("  run after       : %s\n\n", shownName(s.runAfterExtract).c_str());
}

std::string configJson(const SfxSession& s, bool isSfx) {
  if (!isSfx || !s.configPresent) return "null";
  std::string j = "{";
  j += "\"title\":" + jsonString(sjisToUtf8(s.windowTitle));
  j += ",\"destination\":" + jsonString(sjisToUtf8(s.destinationDir));
  j += ",\"destinationStored\":" + jsonString(sjisToUtf8(s.storedDestination));
  j += std::string(",\"useProgramFiles\":") + (s.useProgramFiles ? "true" : "false");
  j += ",\"shortcutTarget\":" + jsonString(sjisToUtf8(s.shortcutTarget));
  j += ",\"startMenuOption\":" + std::to_string(s.startMenuOption);
  j += ",\"desktopOption\":" + std::to_string(s.desktopOption);
  j += ",\"sendToOption\":" + std::to_string(s.sendToOption);
  j += ",\"runAfterExtract\":" + jsonString(sjisToUtf8(s.runAfterExtract));
  j += ",\"shortcutName\":" + jsonString(sjisToUtf8(s.shortcutName));
  return j + "}";
}

}  // namespace

int cmdList(int argc, char** argv) {
  bool json = false;
  ArchiveArgs args;
  const int parsed = parseArchiveArgs(argc, argv, kListUsage, args, [&](int& i) {
    if (strcmp(argv[i], "--json") != 0) return Option::NotOwn;
    json = true;
    return Option::Taken;
  });
  if (parsed >= 0) return parsed;
  const char* file = args.file;

  StderrHost host;
  SfxSession session;
  session.host = &host;
  bool isSfx = false;
  int64_t foreignStart = -1;
  if (!openArchive(session, file, args.offset, &isSfx, &foreignStart)) {
    destroySession(session);
    return kFailed;
  }

  std::string entries;
  if (!json) {
    if (isSfx) printConfigText(session);
    if (foreignStart >= 0) printf("Archive at offset %lld (no configuration block of ours)\n\n", static_cast<long long>(foreignStart));
    printf("%-6s %10s %10s %6s %5s %-19s %s\n", "METHOD", "PACKED", "ORIGINAL", "RATIO", "CRC", "MODIFIED (UTC)",
           "NAME");
  }
  // Where the walk starts: behind the configuration block, at the start of
  // a plain archive, or where the search found another maker's archive.
  uint64_t archiveStart = 0;
  platform::tellFile(session.archiveFile, archiveStart);
  unsigned long long totalPacked = 0, totalOriginal = 0;
  unsigned count = 0;
  unsigned unsound = 0;
  const bool ok = walkEntries(session, file, [&](const EntryHeader& h) {
    if (!entrySizesSound(findMethodIndex(h.methodId), h.packedSize, h.originalSize)) {
      ++unsound;
      fprintf(stderr, "tovisfx: %s: %s: damaged: %llu packed bytes cannot hold %llu bytes by %s\n", file,
              shownName(h.path).c_str(), static_cast<unsigned long long>(h.packedSize),
              static_cast<unsigned long long>(h.originalSize), shownName(h.methodId).c_str());
    }
    totalPacked += h.packedSize;
    totalOriginal += h.originalSize;
    if (json) {
      char buf[512];
      snprintf(buf, sizeof buf,
               "{\"method\":%s,\"level\":%u,\"data_offset\":%llu,\"packed_size\":%llu,\"original_size\":%llu,"
               "\"crc\":%s,\"mtime\":%d,\"attribute\":%u,\"os_id\":%u,\"path\":",
               jsonString(h.methodId).c_str(), h.level, static_cast<unsigned long long>(h.dataOffset),
               static_cast<unsigned long long>(h.packedSize), static_cast<unsigned long long>(h.originalSize),
               h.hasCrc ? std::to_string(h.crc).c_str() : "null", h.modifiedTime, h.attribute, h.osId);
      if (!entries.empty()) entries += ",";
      entries += buf + jsonString(sjisToUtf8(h.path));
      // The raw bytes as well where the text above could not show them.
      if (!decodesCleanly(h.path)) entries += ",\"path_hex\":\"" + hexOf(h.path) + "\"";
      const std::string method = h.methodId;
      bool plainMethod = true;
      for (unsigned char c : method) plainMethod = plainMethod && c >= 0x20 && c < 0x7F;
      if (!plainMethod) entries += ",\"method_hex\":\"" + hexOf(method) + "\"";
      entries += "}";
    } else {
      char ratio[16] = "-";
      if (h.originalSize > 0) {
        snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * static_cast<double>(h.packedSize) / static_cast<double>(h.originalSize));
      }
      char crc[8] = "-";
      if (h.hasCrc) snprintf(crc, sizeof crc, "%04X", h.crc);
      printf("%-6s %10llu %10llu %6s %5s %-19s %s\n", shownName(h.methodId).c_str(),
             static_cast<unsigned long long>(h.packedSize), static_cast<unsigned long long>(h.originalSize), ratio,
             crc, formatTime(h.modifiedTime).c_str(), shownName(h.path).c_str());
    }
  }, count);
  if (json) {
    printf("{\"config\":%s,\"archive_offset\":%llu,\"entries\":[%s]}\n", configJson(session, isSfx).c_str(),
           static_cast<unsigned long long>(archiveStart), entries.c_str());
  } else {
    printf("%u entries, %llu bytes packed, %llu bytes original\n", count, totalPacked, totalOriginal);
  }
  destroySession(session);
  return ok && unsound == 0 ? kOk : kFailed;
}

}  // namespace tovi::tool
