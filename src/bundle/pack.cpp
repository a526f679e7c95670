#include "bundle/pack.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "platform/cpu.hpp"
#include "platform/file.hpp"
#include "platform/interrupt.hpp"
#include "symbols/convert.hpp"
#include "symbols/elf_facts.hpp"
#include "symbols/writer.hpp"
#include "util/task_pool.hpp"
#include "util/zip_writer.hpp"

namespace quelora::bundle {
namespace {

// A symbol file written as an archive entry: the entry begins once the conversion knows the
// file's size.
class ZipEntrySink final : public symbols::SymbolSink {
 public:
  ZipEntrySink(util::ZipWriter& zw, const BundleEntry& entry) : zw_(zw), entry_(entry) {}

  Result<void> Begin(uint64_t size) override {
    begun_ = true;
    return zw_.BeginSizedFile(entry_.Name, entry_.Info.permissions, entry_.Info.mtime, size);
  }
  Result<void> Write(std::string_view bytes, uint32_t crc) override {
    return zw_.WriteKnown(bytes, crc);
  }
  bool Begun() const { return begun_; }

 private:
  util::ZipWriter& zw_;
  const BundleEntry& entry_;
  bool begun_ = false;
};

// The archive and the conversions of one bundle. The archive runs on the calling thread and
// writes each object's symbol file straight into its entry, in the archive's order; the pool's
// other threads read the objects just ahead of it (one object each at most), so that reading
// one object and writing another go on at once and nothing is written twice.
class Packer {
 public:
  Packer(const std::vector<BundleEntry>& entries, int64_t batch,
         harmony::CollectProgress* progress);

  Result<void> Pack(const std::string& zip_path);
  // The objects that could not be converted, in the archive's order.
  void Report(PackReport& report);

 private:
  enum class State { Waiting, Reading, Read, Failed, Packed };
  struct Object {
    const BundleEntry* entry = nullptr;
    symbols::ElfParseOption job;
    State state = State::Waiting;
    std::optional<symbols::ReadElf> read;  // read ahead, not yet written
    bool noLines = false;                  // the object holds no line information
  };

  void ReadAhead(Object& o);
  Result<void> PackObject(Object& o, util::ZipWriter& zw);
  Result<void> PackEntries(util::ZipWriter& zw, size_t& files);
  void LeaveOut(Object& o, const Error& err) {
    std::lock_guard lock(mu_);
    o.state = State::Failed;  // logged by the reading; left out
    o.noLines = err.As<symbols::NoLineInformation>() != nullptr;
  }
  void Done() {
    if (progress_ != nullptr) progress_->SharedObjectDone();
  }

  const std::vector<BundleEntry>& entries_;
  harmony::CollectProgress* const progress_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Object> objects_;  // the symbol files, in the archive's order
  bool closing_ = false;         // no more reading ahead: the archive is done
};

Packer::Packer(const std::vector<BundleEntry>& entries, int64_t batch,
               harmony::CollectProgress* progress)
    : entries_(entries), progress_(progress) {
  for (const BundleEntry& e : entries) {
    if (e.kind != BundleEntry::Kind::SymbolFile) continue;
    Object& o = objects_.emplace_back();
    o.entry = &e;
    o.job = symbols::ElfParseOption{e.Object.FilePath, e.Object.Arch, "", batch};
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

// Writes the object's entry, or leaves it out when the object cannot be read.
Result<void> Packer::PackObject(Object& o, util::ZipWriter& zw) {
  std::optional<symbols::ReadElf> read;
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&o] { return o.state != State::Reading; });
    if (o.state == State::Failed) return {};
    if (platform::Interrupted()) return Fail(platform::InterruptedError());
    read = std::move(o.read);
    o.read.reset();
    o.state = State::Packed;
  }
  if (!read) {
    auto got = symbols::ReadObject(o.job);
    if (!got) {
      Done();
      LeaveOut(o, got.error());
      return {};
    }
    read = std::move(*got);
  }
  ZipEntrySink sink(zw, *o.entry);
  auto written = symbols::WriteObject(o.job, *read, sink);
  read.reset();  // its memory, before the next object's
  Done();
  if (written) return {};
  // Part of the entry may be in the archive already: the archive cannot be finished.
  if (sink.Begun()) return Fail(written.error());
  LeaveOut(o, written.error());
  return {};
}

void Packer::Report(PackReport& report) {
  std::lock_guard lock(mu_);
  for (const Object& o : objects_) {
    if (o.state != State::Failed) continue;
    if (o.noLines) {
      ++report.NoLines;
    } else {
      report.LeftOut.push_back(o.job.FilePath);
    }
  }
}

Result<void> Packer::PackEntries(util::ZipWriter& zw, size_t& files) {
  util::TaskGroup ahead;
  // Each reader takes one of the objects that follow the one the archive writes: one per
  // processor beside the archive's, even where the pool grew for work on the network.
  const size_t processors = std::max(1u, platform::AvailableCpuCount());
  const size_t readers = std::min(util::PoolThreads(), processors) - 1;
  size_t next = 0;  // the first object neither reached nor given to a reader
  size_t reached = 0;
  Result<void> packed;
  for (const BundleEntry& e : entries_) {
    if (platform::Interrupted()) {
      packed = Fail(platform::InterruptedError());
      break;
    }
    if (e.kind == BundleEntry::Kind::Folder) {
      packed = zw.AddDirectory(e.Name, e.Info.permissions, e.Info.mtime);
    } else if (e.kind == BundleEntry::Kind::File) {
      packed = zw.AddFile(e.Name, e.Path, e.Info);
      if (packed) ++files;
    } else {
      next = std::max(next, reached + 1);
      for (; next < objects_.size() && next <= reached + readers; ++next) {
        ahead.Run([this, o = &objects_[next]] { ReadAhead(*o); });
      }
      Object& o = objects_[reached++];
      packed = PackObject(o, zw);
      if (packed && o.state == State::Packed) ++files;
    }
    if (!packed) break;
  }
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  ahead.Wait();
  return packed;
}

Result<void> Packer::Pack(const std::string& zip_path) {
  auto out = platform::File::Create(zip_path, platform::CreateMode::Truncate, 0666);
  if (!out) return Fail(std::move(out.error()));
  util::ZipWriter zw(*out);
  size_t files = 0;  // files the archive got
  Result<void> packed = PackEntries(zw, files);
  auto finished = zw.Finish();
  auto closed = out->Close();
  if (!packed) return packed;
  // A bundle that could not be completed on disk is a failure even though every item was
  // read: reporting success would hand a truncated archive to the upload.
  if (!finished) return finished;
  if (!closed) return closed;
  if (files == 0) return Fail("no files to collect");
  return {};
}

}  // namespace

Result<void> PackBundle(const std::vector<BundleEntry>& entries, int64_t demangle_batch_size,
                        const std::string& zip_path, harmony::CollectProgress* progress,
                        PackReport& report) {
  Packer packer(entries, demangle_batch_size, progress);
  Result<void> packed = packer.Pack(zip_path);
  packer.Report(report);
  return packed;
}

}  // namespace quelora::bundle
