#include "bundle/pack.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>

#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "platform/fd.hpp"
#include "platform/interrupt.hpp"
#include "symbols/convert.hpp"
#include "symbols/elf_facts.hpp"
#include "symbols/writer.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/task_pool.hpp"
#include "util/walk.hpp"
#include "util/zip_writer.hpp"

namespace quelora::bundle {
namespace {

// A symbol file written as an archive entry: the entry begins once the conversion knows the
// file's size, with the mode of the empty file left in its place.
class ZipEntrySink final : public symbols::SymbolSink {
 public:
  ZipEntrySink(util::ZipWriter& zw, const std::string& name, uint32_t mode)
      : zw_(zw), name_(name), mode_(mode) {}

  Result<void> Begin(uint64_t size) override {
    begun_ = true;
    return zw_.BeginFile(name_, mode_, std::time(nullptr), size);
  }
  Result<void> Write(std::string_view bytes, uint32_t crc) override {
    return zw_.WriteKnown(bytes, crc);
  }
  bool Begun() const { return begun_; }

 private:
  util::ZipWriter& zw_;
  const std::string& name_;
  const uint32_t mode_;
  bool begun_ = false;
};

// The archive and the conversions of one bundle. The archive runs on the calling thread; an
// object is converted by whichever comes first, the archive (into the entry) or a task (into
// the file).
class Packer {
 public:
  Packer(int64_t batch, harmony::CollectProgress* progress) : batch_(batch), progress_(progress) {}

  // Leaves the empty file of each object in `dir`; false when none could be made.
  void Place(const std::string& dir, const std::vector<harmony::SharedObject>& objects);
  Result<void> Pack(const std::string& dir, const std::string& zip_path);
  // The objects that could not be converted, in the archive's order.
  void Report(PackReport& report);

 private:
  enum class State { Waiting, Spilling, Spilled, Failed, Packed };
  struct Object {
    symbols::ElfParseOption job;
    State state = State::Waiting;
    std::optional<uint32_t> crc;      // of the spilled file, written whole
    std::optional<Error> writeError;  // the symbol file could not be written whole
    bool noLines = false;             // the object holds no line information
  };

  Result<bool> PackObject(Object& o, const std::string& name, const struct stat& st,
                          util::ZipWriter& zw);
  void Spill(Object& o);
  void Done() {
    if (progress_ != nullptr) progress_->SharedObjectDone();
  }

  const int64_t batch_;
  harmony::CollectProgress* const progress_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, Object> objects_;  // by symbol file path: the archive's order
  bool closing_ = false;                   // no more spilling: the archive is done
};

void Packer::Place(const std::string& dir, const std::vector<harmony::SharedObject>& objects) {
  for (const harmony::SharedObject& so : objects) {
    const std::string path = util::JoinPath(dir, so.Entry);
    // The same symbol file from an earlier job is replaced.
    if (util::FileExists(path)) {
      logger::Debug("file: ", path, " already exists, old one will be overwritten");
    }
    platform::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    auto closed = fd.valid() ? fd.Close(path) : Fail(base::PathError("open", path, errno));
    if (!closed) {
      logger::Error("open symbol output file error:", closed.error());
      objects_.erase(path);
      continue;
    }
    Object& o = objects_[path];
    o = Object{};
    o.job = symbols::ElfParseOption{so.FilePath, so.Arch, path, batch_};
  }
}

void Packer::Spill(Object& o) {
  {
    std::lock_guard lock(mu_);
    if (closing_ || platform::Interrupted() || o.state != State::Waiting) return;
    o.state = State::Spilling;
  }
  // Written in place: the archive may have listed the file already and must find it still.
  // A conversion that fails before writing leaves it empty for the archive to pass over.
  symbols::SymbolFileSink sink(o.job.OutPath, false);
  auto converted = symbols::Convert(o.job, sink);
  sink.Finish();
  Done();
  {
    std::lock_guard lock(mu_);
    o.state = converted ? State::Spilled : State::Failed;
    o.crc = sink.Crc();
    o.noLines = !converted && converted.error().As<symbols::NoLineInformation>() != nullptr;
    // A symbol file cut short must not go into the bundle as if whole (logged by the sink).
    if (!converted && sink.Failed()) o.writeError = converted.error();
  }
  changed_.notify_all();
}

// True when the object's entry is handled (written or left out); false: its file is complete
// and is packed as it stands.
Result<bool> Packer::PackObject(Object& o, const std::string& name, const struct stat& st,
                                util::ZipWriter& zw) {
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&o] { return o.state != State::Spilling; });
    if (o.state == State::Spilled) return false;
    if (o.writeError) return Fail(*o.writeError);
    if (o.state != State::Waiting) return true;  // unreadable: left out
    if (platform::Interrupted()) return Fail(Error(std::string(util::kInterrupted)));
    o.state = State::Packed;
  }
  ZipEntrySink sink(zw, name, st.st_mode);
  auto converted = symbols::Convert(o.job, sink);
  Done();
  if (converted) return true;
  // Part of the entry may be in the archive already: the archive cannot be finished.
  if (sink.Begun()) return Fail(converted.error());
  std::lock_guard lock(mu_);
  o.state = State::Failed;  // logged by the conversion; left out
  o.noLines = converted.error().As<symbols::NoLineInformation>() != nullptr;
  return true;
}

void Packer::Report(PackReport& report) {
  std::lock_guard lock(mu_);
  for (const auto& [path, o] : objects_) {
    if (o.state != State::Failed) continue;
    if (o.noLines) {
      ++report.NoLines;
    } else {
      report.LeftOut.push_back(o.job.FilePath);
    }
  }
}

Result<void> Packer::Pack(const std::string& dir, const std::string& zip_path) {
  platform::UniqueFd fd(::open(zip_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return Fail(base::PathError("open", zip_path, errno));
  util::ZipWriter zw(fd.get(), zip_path);
  size_t files = 0;  // files the archive got
  Result<void> walked;
  {
    util::TaskGroup spills;
    // The first object is the archive's own; the others go to the pool, the last first.
    for (auto it = objects_.rbegin(); objects_.size() > 1 && it != std::prev(objects_.rend());
         ++it) {
      spills.Run([this, o = &it->second] { Spill(*o); });
    }
    const std::string root = util::CleanPath(dir);
    walked = util::WalkTree(
        dir, [&](const std::string& path, const struct stat* st, const Error* err) -> Result<void> {
          if (err != nullptr) return Fail(*err);
          if (path == dir) return {};
          const std::string name = path.substr(root.size() + 1);
          auto it = S_ISDIR(st->st_mode) ? objects_.end() : objects_.find(path);
          if (it == objects_.end()) {
            if (!S_ISDIR(st->st_mode)) ++files;
            return zw.AddItem(name, path, *st);
          }
          auto handled = PackObject(it->second, name, *st, zw);
          if (!handled) return Fail(handled.error());
          if (*handled) {
            if (it->second.state == State::Packed) ++files;
            return {};
          }
          // Converted into its file meanwhile: its status now is the one to pack.
          struct stat now {};
          if (::lstat(path.c_str(), &now) != 0) return Fail(base::PathError("lstat", path, errno));
          ++files;
          return zw.AddItem(name, path, now, it->second.crc);
        });
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    spills.Wait();
  }
  auto finished = zw.Finish();
  auto closed = fd.Close(zip_path);
  if (!walked) return walked;
  // A bundle that could not be completed on disk is a failure even though every item was
  // read: reporting success would hand a truncated archive to the upload.
  if (!finished) return finished;
  if (!closed) return closed;
  if (files == 0) return Fail("no files to collect");
  return {};
}

}  // namespace

Result<void> PackBundle(const std::string& dir, const std::vector<harmony::SharedObject>& objects,
                        int64_t demangle_batch_size, const std::string& zip_path,
                        harmony::CollectProgress* progress, PackReport& report) {
  Packer packer(demangle_batch_size, progress);
  packer.Place(dir, objects);
  Result<void> packed = packer.Pack(dir, zip_path);
  packer.Report(report);
  return packed;
}

}  // namespace quelora::bundle
