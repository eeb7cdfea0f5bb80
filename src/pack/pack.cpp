/*
 * Turns the paths given on the command line into a plan of archive entries, then writes the
 * archive from that plan. Planner walks each path recursively. It filters out links (unless
 * followed), devices, the output archive and repeated names, converts each name to archive bytes
 * and opens each file once as a probe. writeArchive goes through the plan in order: runs of small
 * files are read whole and compressed on several threads by SmallFiles, and other files stream
 * through FileSource into the writer. writePackedFile wraps this in a temporary file that replaces
 * the output only when every step succeeded.
 */
#include "pack/pack.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "encode/archive_writer.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace tovi::pack {
namespace {

// UTF-8 bytes of a path's generic form (or of one of its parts).
std::string utf8Of(const fs::path& p) {
  // generic_u8string gives "/" separators; its char8_t units are copied byte for byte into a plain
  // std::string.
  const std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

// The name in messages; the caller escapes what it shows.
std::string shown(const fs::path& p) { return utf8Of(p); }

// Converts the file clock to system time and floors it to whole seconds, clamped to the 32-bit
// range: a time before 1970 gives 0, one past 0xFFFFFFFF seconds gives 0xFFFFFFFF.
uint32_t unixTime(const fs::file_time_type& t) {
  const auto sys = std::chrono::file_clock::to_sys(t);
  const long long s = std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
  if (s < 0) return 0;
  if (s > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(s);
}

// A file to pack, read up to one byte past its planned size: enough to see
// that it grew since the plan, never the growth itself.
class FileSource : public encode::EntrySource {
 public:
  FileSource(const fs::path& path, uint64_t planned) : path_(path), planned_(planned) {}
  ~FileSource() override {
    if (file_) fclose(file_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // The error text comes from errno at once, before another call can overwrite it.
  bool open() {
    file_ = platform::openLocalFile(path_);
    if (!file_) error_ = strerror(errno);
    return file_ != nullptr;
  }
  // Clears the stream's error and end flags and sets taken_ back to 0, so a second pass is limited
  // and compared against the planned size like the first.
  bool rewind() override {
    if (!file_) return false;
    clearerr(file_);
    taken_ = 0;
    return fseek(file_, 0, SEEK_SET) == 0;
  }
  // room lets exactly one byte past the plan through. With planned 100, after 100 bytes room is 1;
  // if that byte arrives, taken_ is 101, later reads get room 0, and changed() reports the growth.
  // A file that shrank to 90 ends with taken_ 90, also changed. taken_ never passes planned_ + 1,
  // so room cannot wrap.
  size_t read(uint8_t* buffer, size_t size) override {
    const uint64_t room = planned_ + 1 - taken_;
    if (size > room) size = static_cast<size_t>(room);
    const size_t got = fread(buffer, 1, size, file_);
    if (got < size && ferror(file_)) error_ = strerror(errno);
    taken_ += got;
    return got;
  }
  // Only the stream's error flag counts; a source that was never opened does not report failure.
  bool failed() const override { return file_ && ferror(file_); }
  // Read to its end, the file had another size than planned.
  bool changed() const { return taken_ != planned_; }
  const std::string& error() const { return error_; }

 private:
  fs::path path_;
  uint64_t planned_;
  uint64_t taken_ = 0;
  FILE* file_ = nullptr;
  std::string error_;
};

// Shared by the batched and the streamed path, so both report a changed file the same way.
constexpr char kChanged[] = "the file changed while packing";

// The entry path of a path given on the command line: its levels, without
// a root, "." levels and leading ".." levels. False (with a message) for a
// ".." after a name.
bool lexicalEntryPath(const std::string& given, std::vector<std::string>& levels, bool& droppedParent,
                      PackReporter& reporter) {
  // relative_path drops the root, so "/a/b" gives levels a, b. "../x/./y" gives x, y with
  // droppedParent set, while "x/../y" is refused.
  const fs::path p(given);
  levels.clear();
  for (const fs::path& part : p.relative_path()) {
    const std::string s = utf8Of(part);
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (!levels.empty()) {
        reporter.message(given + ": a path with \"..\" after a name cannot be stored; give it without");
        return false;
      }
      droppedParent = true;
      continue;
    }
    levels.push_back(s);
  }
  // A root counts as dropped even without any "..".
  if (p.has_root_path()) droppedParent = true;
  return true;
}

// State kept across all given paths: seen_ holds every stored name, so a file given twice or
// reached two ways is planned once; ancestors_ holds the canonical folders being descended;
// notedDrop_ keeps the drop notice to one per plan.
class Planner {
 public:
  Planner(PackPlan& plan, const std::vector<std::string>& outputs, bool followLinks, PackReporter& reporter)
      : plan_(plan), followLinks_(followLinks), reporter_(reporter) {
    for (const std::string& o : outputs) outputs_.push_back(fs::path(o));
  }

  // Adds the path given on the command line.
  bool addGiven(const std::string& given) {
    std::vector<std::string> levels;
    bool dropped = false;
    if (!lexicalEntryPath(given, levels, dropped, reporter_)) return false;
    // The notice appears once, however many given paths lose a root or "..".
    if (dropped && !notedDrop_) {
      reporter_.message("leading \"/\" and \"..\" are dropped from entry names");
      notedDrop_ = true;
    }
    std::string utf8;
    // Levels joined with "/". A path of only roots, "." and ".." gives an empty name, which for a
    // folder puts its contents at the top of the archive.
    for (const std::string& l : levels) utf8 += (utf8.empty() ? "" : "/") + l;
    return add(fs::path(given), utf8);
  }

 private:
  // `utf8` is the entry path in UTF-8 (empty: the folder's contents go to
  // the top of the archive).
  bool add(const fs::path& source, const std::string& utf8) {
    std::error_code ec;
    // symlink_status sees the link itself; status, taken only afterwards, looks through it.
    fs::file_status st = fs::symlink_status(source, ec);
    if (!ec && fs::is_symlink(st)) {
      // A link may lead anywhere (out of the tree, into a loop, nowhere):
      // packed only when asked for, and then never the end of the pack.
      if (!followLinks_) {
        reporter_.message(shown(source) + " is a link; skipped (--follow-links packs what it leads to)");
        return true;
      }
      st = fs::status(source, ec);
      if (ec || !fs::exists(st)) {
        reporter_.message(shown(source) + " is a link that leads nowhere (or in a circle); skipped");
        return true;
      }
    } else if (!ec) {
      st = fs::status(source, ec);
    }
    // A missing path may leave ec clear, hence the fallback text. Returning false ends the whole
    // plan with BadInput.
    if (ec || !fs::exists(st)) {
      reporter_.message("cannot read " + shown(source) + ": " + (ec ? ec.message() : "no such file or directory"));
      return false;
    }
    if (fs::is_directory(st)) return addDirectory(source, utf8);
    if (!fs::is_regular_file(st)) {
      // Devices, pipes and sockets have no place in an archive.
      reporter_.message(shown(source) + " is not a file or folder; skipped");
      return true;
    }
    // Checked after any link was followed, so a link that leads to the archive being written is
    // skipped too.
    if (isOutput(source)) {
      reporter_.message(shown(source) + " is the archive being written; skipped");
      return true;
    }
    // An empty name is allowed for a folder but not for a file, which needs a name of its own.
    if (utf8.empty()) {
      reporter_.message(shown(source) + ": no name to store it under");
      return false;
    }
    PackItem item;
    item.source = source;
    if (!entryName(utf8, false, item.entryPath)) return false;
    // A repeated stored name is passed over silently and counts as success.
    if (!seen_.insert(item.entryPath).second) return true;
    const uint64_t size = fs::file_size(source, ec);
    if (ec) {
      reporter_.message("cannot read " + shown(source) + ": " + ec.message());
      return false;
    }
    if (size > encode::kMaxEntrySize) {
      reporter_.message(shown(source) + " is too large for an LZH entry (at most 4 GiB - 1 bytes)");
      return false;
    }
    // Opened only to show that the file is readable at planning time; the destructor closes it
    // when the probe goes out of scope.
    FileSource probe(source, size);
    if (!probe.open()) {
      reporter_.message("cannot read " + shown(source) + ": " + probe.error());
      return false;
    }
    item.size = size;
    item.mtime = unixTime(fs::last_write_time(source, ec));
    // The sum of planned sizes is the total that progress reports count towards.
    plan_.totalBytes += size;
    plan_.items.push_back(std::move(item));
    return true;
  }

  bool addDirectory(const fs::path& source, const std::string& utf8) {
    std::error_code ec;
    // canonical resolves links, so a followed link back into a folder being descended matches an
    // ancestor. When canonical fails, ec is set and this check is skipped.
    const fs::path real = fs::canonical(source, ec);
    if (!ec && std::find(ancestors_.begin(), ancestors_.end(), real) != ancestors_.end()) {
      reporter_.message(shown(source) + " leads back into a folder being packed; skipped");
      return true;
    }
    // An empty name stores no directory entry. Directory names go into seen_ with a trailing "/",
    // keeping them apart from a file of the same name.
    if (!utf8.empty()) {
      PackItem item;
      item.source = source;
      item.directory = true;
      if (!entryName(utf8, true, item.entryPath)) return false;
      item.mtime = unixTime(fs::last_write_time(source, ec));
      if (seen_.insert(item.entryPath + "/").second) plan_.items.push_back(std::move(item));
    }
    std::vector<std::pair<std::string, fs::path>> children;
    fs::directory_iterator it(source, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      children.emplace_back(utf8Of(it->path().filename()), it->path());
    }
    if (ec) {
      reporter_.message("cannot read the folder " + shown(source) + ": " + ec.message());
      return false;
    }
    // Children are sorted by UTF-8 name (then path), so the plan's order does not depend on the
    // order the system lists a folder in.
    std::sort(children.begin(), children.end());
    // The folder counts as an ancestor only while its own children are added.
    ancestors_.push_back(real);
    for (const auto& [name, path] : children) {
      if (!add(path, utf8.empty() ? name : utf8 + "/" + name)) return false;
    }
    ancestors_.pop_back();
    return true;
  }

  // A cheap file-name comparison comes first; only on a match does equivalent ask whether both
  // name the same file, and an error counts as not the same.
  bool isOutput(const fs::path& p) const {
    for (const fs::path& o : outputs_) {
      std::error_code ec;
      if (p.filename() == o.filename() && fs::equivalent(p, o, ec)) return true;
    }
    return false;
  }

  // The entry path as archive bytes (Shift_JIS, escaped units for the
  // characters it lacks), checked against what an entry can hold.
  bool entryName(const std::string& utf8, bool directory, std::string& stored) {
    std::string buf(utf8.size() * 4 + 16, '\0');
    size_t written = 0;
    if (!platform::utf8ToArchive(utf8.data(), utf8.size(), buf.data(), buf.size(), &written)) {
      reporter_.message("the name " + utf8 + " is not valid UTF-8");
      return false;
    }
    stored.assign(buf.data(), written);
    // A directory's size counts one extra byte, as shown in the message.
    if (stored.size() + (directory ? 1 : 0) > encode::kMaxEntryPath) {
      reporter_.message("the name " + utf8 + " is " + std::to_string(stored.size() + (directory ? 1 : 0)) +
                        " bytes in an entry; an entry holds at most " + std::to_string(encode::kMaxEntryPath));
      return false;
    }
    if (!encode::entryPathFits(stored, directory)) {
      reporter_.message("the name " + utf8 + " cannot be stored (a \"\\\" would read back as a folder level)");
      return false;
    }
    return true;
  }

  PackPlan& plan_;
  bool followLinks_;
  PackReporter& reporter_;
  std::vector<fs::path> outputs_;
  std::vector<fs::path> ancestors_;
  std::set<std::string> seen_;
  bool notedDrop_ = false;
};

// Files and bytes packed side by side at most, which bounds the memory.
constexpr size_t kSmallFilesAtOnce = 256;
constexpr uint64_t kSmallBytesAtOnce = 32 * 1024 * 1024;

// Small files read whole and compressed at once on the threads, each on its
// own as addFile would (one segment, no history): the archive is the same.
struct SmallFiles {
  encode::Method method = encode::Method::Lh7;
  encode::Tuning tuning;  // one thread per file
  int threads = 1;        // files at once
  std::vector<std::vector<uint8_t>> data, packed;
  std::atomic<size_t> next{0};
  std::string error;

  // Reads and packs items [from, end); directories stay empty. False (with
  // `error`) when a file cannot be read.
  bool pack(const std::vector<PackItem>& items, size_t from, size_t end) {
    // The vectors are resized to the batch and cleared per item, so their storage is reused from
    // one batch to the next.
    const size_t count = end - from;
    data.resize(count);
    packed.resize(count);
    for (size_t k = 0; k < count; ++k) {
      const PackItem& item = items[from + k];
      data[k].clear();
      packed[k].clear();
      if (item.directory) continue;
      FileSource source{item.source, item.size};
      if (!source.open()) {
        error = "cannot read " + shown(item.source) + ": " + source.error();
        return false;
      }
      // Reading stops when read returns 0: at the end, on an error, or after one byte past the
      // planned size.
      uint8_t buffer[64 * 1024];
      for (size_t got; (got = source.read(buffer, sizeof buffer)) > 0;) data[k].insert(data[k].end(), buffer, buffer + got);
      // A read error is reported before a change of size.
      if (source.failed()) {
        error = shown(item.source) + ": read error: " + source.error();
        return false;
      }
      if (source.changed()) {
        error = shown(item.source) + ": " + kChanged;
        return false;
      }
    }
    // Reset for each batch, since run hands out indices from it.
    next = 0;
    // No more threads than files; runOnThreads returns only when every run has finished, so packed
    // is complete afterwards.
    platform::runOnThreads(std::min<int>(threads, static_cast<int>(count)), run, this);
    return true;
  }

  static void run(void* arg) {
    SmallFiles& self = *static_cast<SmallFiles*>(arg);
    // fetch_add hands each index to exactly one thread. Empty data (directories and empty files)
    // is left with empty packed output.
    for (size_t k; (k = self.next.fetch_add(1)) < self.data.size();) {
      if (!self.data[k].empty()) {
        self.packed[k] = encode::compressBuffer(self.method, self.data[k].data(), self.data[k].size(), self.tuning);
      }
    }
  }
};

}  // namespace

// Stops at the first path that fails; the plan may then hold the items added before it.
PackStatus planPack(const std::vector<std::string>& paths, const std::vector<std::string>& outputs, PackPlan& plan,
                    PackReporter& reporter, bool followLinks) {
  Planner planner(plan, outputs, followLinks, reporter);
  for (const std::string& p : paths) {
    if (!planner.addGiven(p)) return PackStatus::BadInput;
  }
  return PackStatus::Ok;
}

PackStatus writeArchive(FILE* file, const PackPlan& plan, const PackOptions& options, PackReporter& reporter) {
  encode::Tuning tuning = options.tuning;
  // Zero threads means one per processor, at most 64.
  tuning.threads = options.threads > 0 ? options.threads : std::min(platform::processorCount(), 64);
  encode::ArchiveWriter writer(file, options.method, tuning);
  uint64_t before = 0;  // bytes of the entries already written
  // A file smaller than one segment would keep a single thread busy: runs
  // of such files are packed side by side instead.
  const bool sideBySide = tuning.threads > 1 && encode::methodRow(options.method).kind != MethodKind::Stored;
  auto small = [&](const PackItem& item) { return item.directory || item.size < tuning.segmentSize; };
  SmallFiles batch;
  batch.method = options.method;
  batch.tuning = tuning;
  batch.tuning.threads = 1;
  batch.threads = tuning.threads;
  const std::vector<PackItem>& items = plan.items;
  for (size_t i = 0; i < items.size();) {
    const PackItem& item = items[i];
    // A run starts only at a small file but may take in directories, since small() is true for
    // them.
    if (sideBySide && !item.directory && small(item)) {
      size_t end = i;
      uint64_t bytes = 0;
      // At most 256 items. The byte limit is checked before each addition, so with 20 MiB files
      // the first two join (sums 0 and 20 MiB) and the third does not (40 MiB): a run can pass 32
      // MiB by less than one file.
      while (end < items.size() && small(items[end]) && end - i < kSmallFilesAtOnce && bytes < kSmallBytesAtOnce) {
        bytes += items[end++].size;
      }
      reporter.progress(before, plan.totalBytes, item);
      if (!batch.pack(items, i, end)) {
        reporter.message(batch.error);
        return PackStatus::BadInput;
      }
      // Entries are written in plan order, whichever thread finished first, so the archive is the
      // same on any number of threads.
      for (size_t k = i; k < end; ++k) {
        const PackItem& entry = items[k];
        const bool ok = entry.directory ? writer.addDirectory(entry.entryPath, entry.mtime)
                                        : writer.addFileData(entry.entryPath, entry.mtime, batch.data[k - i].data(),
                                                             batch.data[k - i].size(), batch.packed[k - i]);
        if (!ok) break;
        before += entry.size;
        reporter.progress(before, plan.totalBytes, entry);
      }
      // A write failure leaves the loop; the message is reported once at the end.
      if (!writer.error().empty()) break;
      i = end;
      continue;
    }
    // The item is consumed first, so the continue and break below need no further step.
    ++i;
    if (item.directory) {
      if (!writer.addDirectory(item.entryPath, item.mtime)) break;
      continue;
    }
    reporter.progress(before, plan.totalBytes, item);
    FileSource source{item.source, item.size};
    if (!source.open()) {
      reporter.message("cannot read " + shown(item.source) + ": " + source.error());
      return PackStatus::BadInput;
    }
    const bool ok = writer.addFile(item.entryPath, item.mtime, source,
                                   [&](uint64_t consumed) { reporter.progress(before + consumed, plan.totalBytes, item); });
    if (!ok) {
      // inputError separates a failed read (BadInput, with the source's own error text when it has
      // one) from a failed write, which breaks out to WriteFailed.
      if (writer.inputError()) {
        const std::string why = source.error().empty() ? writer.error() : writer.error() + ": " + source.error();
        reporter.message(shown(item.source) + ": " + why);
        return PackStatus::BadInput;
      }
      break;
    }
    // The size is compared only after the whole file has gone through the writer.
    if (source.changed()) {
      reporter.message(shown(item.source) + ": " + kChanged);
      return PackStatus::BadInput;
    }
    before += item.size;
  }
  // finish runs only when no entry failed; either failure is reported as WriteFailed.
  if (!writer.error().empty() || !writer.finish()) {
    reporter.message(writer.error());
    return PackStatus::WriteFailed;
  }
  return PackStatus::Ok;
}

PackStatus writePackedFile(const std::string& outPath, const std::function<bool(FILE*)>& prefix,
                           const PackPlan& plan, const PackOptions& options, PackReporter& reporter) {
  const fs::path out(outPath);
  fs::path temporary;
  FILE* f = platform::createOutputTemporary(out, temporary);
  if (!f) {
    reporter.message("cannot create a temporary file beside " + shown(out) + ": " + strerror(errno));
    return PackStatus::WriteFailed;
  }
  PackStatus status = PackStatus::Ok;
  // Each step runs only while status is still Ok, so the first failure is the one reported.
  if (prefix && !prefix(f)) {
    reporter.message("cannot write " + shown(temporary) + ": " + strerror(errno));
    status = PackStatus::WriteFailed;
  }
  if (status == PackStatus::Ok) status = writeArchive(f, plan, options, reporter);
  uint64_t size = 0;
  // The position after the archive's end mark is the size of the whole file, prefix included.
  if (status == PackStatus::Ok && platform::tellFile(f, size) && size > options.sizeLimit) {
    reporter.message(shown(out) + " would be " + std::to_string(size) + " bytes, more than " +
                     std::to_string(options.sizeLimit) + ": " + options.sizeLimitReason);
    status = PackStatus::BadInput;
  }
  // The file is closed in every case, but a close error matters only when nothing failed before
  // it.
  if (fclose(f) != 0 && status == PackStatus::Ok) {
    reporter.message("cannot write " + shown(temporary) + ": " + strerror(errno));
    status = PackStatus::WriteFailed;
  }
  if (status == PackStatus::Ok && !platform::replaceOutput(temporary, out)) {
    reporter.message("cannot write " + shown(out) + ": " + strerror(errno));
    status = PackStatus::WriteFailed;
  }
  // After any failure the temporary file is removed and an existing output stays as it was.
  if (status != PackStatus::Ok) platform::discardOutputTemporary(temporary);
  return status;
}

}  // namespace tovi::pack
