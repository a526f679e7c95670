#include "bundle/pack.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>

#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "platform/cpu.hpp"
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
    return zw_.BeginSizedFile(name_, mode_, std::time(nullptr), size);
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

// The archive and the conversions of one bundle. The archive runs on the calling thread and
// writes each object's symbol file straight into its entry, in the archive's order; the pool's
// other threads read the objects just ahead of it (one object each at most), so that reading
// one object and writing another go on at once and nothing is written twice.
class Packer {
 public:
  Packer(int64_t batch, harmony::CollectProgress* progress) : batch_(batch), progress_(progress) {}

  // Leaves the empty file of each object in `dir`, where the archive's walk meets it.
  void Place(const std::string& dir, const std::vector<harmony::SharedObject>& objects);
  Result<void> Pack(const std::string& dir, const std::string& zip_path);
  // The objects that could not be converted, in the archive's order.
  void Report(PackReport& report);

 private:
  enum class State { Waiting, Reading, Read, Failed, Packed };
  struct Object {
    symbols::ElfParseOption job;
    State state = State::Waiting;
    size_t index = 0;                      // its place in the archive's order
    std::optional<symbols::ReadElf> read;  // read ahead, not yet written
    bool noLines = false;                  // the object holds no line information
  };

  void ReadAhead(Object& o);
  Result<bool> PackObject(Object& o, const std::string& name, const struct stat& st,
                          util::ZipWriter& zw);
  void LeaveOut(Object& o, const Error& err) {
    std::lock_guard lock(mu_);
    o.state = State::Failed;  // logged by the reading; left out
    o.noLines = err.As<symbols::NoLineInformation>() != nullptr;
  }
  void Done() {
    if (progress_ != nullptr) progress_->SharedObjectDone();
  }

  const int64_t batch_;
  harmony::CollectProgress* const progress_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, Object> objects_;  // by symbol file path: the archive's order
  bool closing_ = false;                   // no more reading ahead: the archive is done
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

void Packer::ReadAhead(Object& o) {
  {
    std::lock_guard lock(mu_);
    if (closing_ || platform::Interrupted() || o.state != State::Waiting) return;
    o.state = State::Reading;
  }
  auto read = symbols::ReadObject(o.job);
  if (!read) {
    Done();
    LeaveOut(o, read.error());
  } else {
    std::lock_guard lock(mu_);
    o.read = std::move(*read);
    o.state = State::Read;
  }
  changed_.notify_all();
}

// True when the object's entry is handled: written, or left out because it could not be read.
Result<bool> Packer::PackObject(Object& o, const std::string& name, const struct stat& st,
                                util::ZipWriter& zw) {
  std::optional<symbols::ReadElf> read;
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&o] { return o.state != State::Reading; });
    if (o.state == State::Failed) return true;
    if (platform::Interrupted()) return Fail(Error(std::string(util::kInterrupted)));
    read = std::move(o.read);
    o.read.reset();
    o.state = State::Packed;
  }
  if (!read) {
    auto got = symbols::ReadObject(o.job);
    if (!got) {
      Done();
      LeaveOut(o, got.error());
      return true;
    }
    read = std::move(*got);
  }
  ZipEntrySink sink(zw, name, st.st_mode);
  auto written = symbols::WriteObject(o.job, *read, sink);
  read.reset();  // its memory, before the next object's
  Done();
  if (written) return true;
  // Part of the entry may be in the archive already: the archive cannot be finished.
  if (sink.Begun()) return Fail(written.error());
  LeaveOut(o, written.error());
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
    util::TaskGroup ahead;
    std::vector<Object*> order;
    for (auto& [path, o] : objects_) {
      o.index = order.size();
      order.push_back(&o);
    }
    // Each reader takes one of the objects that follow the one the archive writes: one per
    // processor beside the archive's, even where the pool grew for work on the network.
    const size_t processors = std::max(1u, platform::AvailableCpuCount());
    const size_t readers = std::min(util::PoolThreads(), processors) - 1;
    size_t next = 0;  // the first object neither reached nor given to a reader
    auto read_ahead_of = [&](const Object& reached) {
      next = std::max(next, reached.index + 1);
      for (; next < order.size() && next <= reached.index + readers; ++next) {
        ahead.Run([this, o = order[next]] { ReadAhead(*o); });
      }
    };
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
          read_ahead_of(it->second);
          auto handled = PackObject(it->second, name, *st, zw);
          if (!handled) return Fail(handled.error());
          if (it->second.state == State::Packed) ++files;
          return {};
        });
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    ahead.Wait();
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
