#include "harmony/deferred_symbols.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "harmony/process_internal.hpp"
#include "logger/logger.hpp"
#include "platform/fd.hpp"
#include "platform/interrupt.hpp"
#include "platform/terminal.hpp"
#include "symbols/elf_facts.hpp"
#include "symbols/writer.hpp"
#include "util/file.hpp"
#include "util/task_pool.hpp"
#include "util/walk.hpp"
#include "util/zip_writer.hpp"

namespace quelora::harmony {
namespace {

// A symbol file written as an archive entry: the entry begins once the conversion knows the
// file's size, with the mode of the empty file the collection left in its place.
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
  bool begun() const { return begun_; }

 private:
  util::ZipWriter& zw_;
  const std::string& name_;
  const uint32_t mode_;
  bool begun_ = false;
};

}  // namespace

DeferredSymbols::DeferredSymbols(ConversionLimiter& limiter) : limiter_(limiter) {}

DeferredSymbols::~DeferredSymbols() = default;

Result<void> DeferredSymbols::Collect(const std::vector<std::string>& paths,
                                      bundle::UploadOption& option) {
  if (!progress_) progress_.emplace(platform::IsTerminal(stderr));
  CollectContext context;
  context.limiter = &limiter_;
  context.progress = &*progress_;
  context.defer = [this](const symbols::ElfParseOption& job) { return defer(job); };
  option_ = &option;
  auto collected = processWith(paths, option, context);
  std::lock_guard lock(mu_);
  if (!collected || entries_.empty()) progress_.reset();
  return collected;
}

Result<void> DeferredSymbols::defer(const symbols::ElfParseOption& job) {
  std::lock_guard lock(mu_);
  // The same symbol file from an earlier job is replaced, as converting at once would.
  if (util::FileExists(job.OutPath)) detail::logReplaced(job.OutPath);
  platform::UniqueFd fd(
      ::open(job.OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) {
    Error err = base::PathError("open", job.OutPath, errno);
    logger::Error("open symbol output file error:", err);
    return Fail(err);
  }
  Entry& e = entries_[job.OutPath];
  e = Entry{};
  e.job = job;
  return fd.Close(job.OutPath);
}

Result<void> DeferredSymbols::Pack(const std::string& dir, const std::string& zipPath) {
  size_t waiting = 0;
  {
    std::lock_guard lock(mu_);
    closing_ = false;
    waiting = entries_.size();
  }
  size_t files = 0;  // files the archive got
  auto hook = [&](const std::string& path, const std::string& name, const struct stat& st,
                  util::ZipWriter& zw) -> Result<bool> {
    auto handled = packFile(path, name, st, zw);
    if (handled && !*handled) ++files;  // packed as it stands
    return handled;
  };
  // Helpers only for the objects behind the first: that one is the archive's own.
  const size_t helpers = waiting > 1 ? std::min<size_t>(limiter_.limit(), waiting - 1) : 0;
  Result<void> zipped;
  util::RunAlongside(
      helpers,
      [&] {
        zipped = util::CreateZip(dir, zipPath, hook);
        std::lock_guard lock(mu_);
        closing_ = true;
        for (const auto& [path, e] : entries_) {
          if (e.state == State::kPacked) ++files;
        }
      },
      [this] { spill(); });
  progress_.reset();
  // Said once more at the end, where it is not lost among the collection's lines.
  size_t no_lines = 0;
  {
    std::lock_guard lock(mu_);
    for (const auto& [path, e] : entries_) no_lines += e.noLines;
  }
  if (no_lines > 0) {
    logger::Warn(no_lines, no_lines == 1 ? " shared object has" : " shared objects have",
                 " no line information: no symbol file is in the bundle for ",
                 no_lines == 1 ? "it" : "them");
  }
  if (!zipped) return zipped;
  if (option_ != nullptr) {
    for (const auto& [path, e] : entries_) {
      if (e.state == State::kFailed) option_->LeftOut.push_back(e.job.FilePath);
    }
  }
  if (files == 0) return Fail("no files to collect");
  return {};
}

Result<bool> DeferredSymbols::packFile(const std::string& path, const std::string& name,
                                       const struct stat& st, util::ZipWriter& zw) {
  symbols::ElfParseOption job;
  {
    std::unique_lock lock(mu_);
    auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    Entry& e = it->second;
    changed_.wait(lock, [&e] { return e.state != State::kSpilling; });
    if (e.state == State::kSpilled) return false;  // its file is complete
    if (e.writeError) return Fail(*e.writeError);
    if (e.state != State::kWaiting) return true;  // unreadable: left out
    if (platform::Interrupted()) return Fail(Error(std::string(util::kInterrupted)));
    e.state = State::kPacked;
    job = e.job;
  }
  ZipEntrySink sink(zw, name, st.st_mode);
  Result<void> converted;
  {
    const ConversionLimiter::Slot slot = limiter_.Acquire();
    job.Helpers = &limiter_;
    converted = symbols::Convert(job, sink);
  }
  if (progress_) progress_->sharedObjectDone();
  if (converted) return true;
  // Part of the entry may be in the archive already: the archive cannot be finished.
  if (sink.begun()) return Fail(converted.error());
  std::lock_guard lock(mu_);
  entries_[path].state = State::kFailed;  // logged by the conversion; left out
  entries_[path].noLines = converted.error().As<symbols::NoLineInformation>() != nullptr;
  return true;
}

DeferredSymbols::Entry* DeferredSymbols::nextToSpill() {
  Entry* last = nullptr;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->second.state != State::kWaiting) continue;
    if (last != nullptr) return last;  // a waiting one before it stays for the archive
    last = &it->second;
  }
  return nullptr;
}

void DeferredSymbols::spill() {
  for (;;) {
    const ConversionLimiter::Slot slot = limiter_.Acquire();
    symbols::ElfParseOption job;
    Entry* e = nullptr;
    {
      std::lock_guard lock(mu_);
      if (closing_ || platform::Interrupted()) return;
      e = nextToSpill();
      if (e == nullptr) return;
      e->state = State::kSpilling;
      job = e->job;
    }
    job.Helpers = &limiter_;
    // Written in place: the archive may have listed the file already and must find it still.
    // A conversion that fails before writing leaves it empty for the archive to pass over.
    symbols::SymbolFileSink sink(job.OutPath, false);
    auto converted = symbols::Convert(job, sink);
    sink.Finish();
    if (progress_) progress_->sharedObjectDone();
    {
      std::lock_guard lock(mu_);
      e->state = converted ? State::kSpilled : State::kFailed;
      e->noLines = !converted && converted.error().As<symbols::NoLineInformation>() != nullptr;
      // A symbol file cut short must not go into the bundle as if whole (logged by the sink).
      if (!converted && sink.Failed()) e->writeError = converted.error();
    }
    changed_.notify_all();
  }
}

}  // namespace quelora::harmony
