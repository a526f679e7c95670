#include "symbols/demangle.hpp"

#include <algorithm>
#include <utility>

#include "logger/logger.hpp"
#include "platform/process.hpp"
#include "platform/temp_file.hpp"
#include "symbols/convert.hpp"
#include "symbols/demangler.hpp"
#include "util/task_pool.hpp"

namespace quelora::symbols {
namespace {

// Closes (if still open) and removes the temporary executable on every way out of demangle.
class TempFileCleanup {
 public:
  explicit TempFileCleanup(platform::TempFile& file) : file_(file) {}
  TempFileCleanup(const TempFileCleanup&) = delete;
  TempFileCleanup& operator=(const TempFileCleanup&) = delete;
  ~TempFileCleanup() {
    if (file_.IsOpen()) (void)file_.Close();
    if (!platform::RemoveFile(file_.Path())) {
      logger::Error("fail to remove temp file:", file_.Path());
    }
  }

 private:
  platform::TempFile& file_;
};

// Names the external demangler must not see as arguments: llvm-cxxfilt reads an argument
// starting with '-' as an option and one starting with '@' as a response file whose contents
// it would print (a symbol name in an ELF file must not make us read and upload a local
// file), and a line feed would shift every later answer of the batch. No mangled name has
// these forms, so such names simply keep their stored form.
bool unsafeArgument(const std::string& name) {
  return (!name.empty() && (name[0] == '-' || name[0] == '@')) ||
         name.find('\n') != std::string::npos;
}

void demangleTableInProcess(const symbols::DemanglerProvider& provider, NameTable& names) {
  for (auto& [stored, shown] : names) shown = provider.Demangle(stored);
}

std::size_t textBytes(std::span<const std::string_view> names) {
  std::size_t bytes = 0;
  for (std::string_view n : names) bytes += n.size();
  return bytes;
}

// In-process demangling of names into shown, changed display names kept in `arena`.
void demangleSlice(const symbols::DemanglerProvider& provider,
                   std::span<const std::string_view> names, std::span<std::string_view> shown,
                   NameStore& arena) {
  std::string stored;
  for (std::size_t i = 0; i < names.size(); ++i) {
    stored.assign(names[i]);
    const std::string display = provider.Demangle(stored);
    shown[i] = display == names[i] ? names[i] : arena.Add(display);
  }
}

// Runs the demangler executable `exe` with `names` as arguments; its output lines, or an
// empty list (after logging) when it cannot run or fails.
std::vector<std::string> callCxxfilt(const std::string& exe,
                                     const std::vector<std::string>& names) {
  auto output = platform::RunProcess(exe, names);
  if (!output) {
    logger::Error("fail to get llvm-cxxfilt output, error:", output.error());
    return {};
  }
  return SplitCxxfiltOutput(output->out);
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> MakeBatches(
    const std::vector<std::size_t>& lengths, int64_t budget) {
  if (budget <= 0) budget = kDefaultDemangleBatchSize;
  const auto limit = static_cast<uint64_t>(budget);
  std::vector<std::pair<std::size_t, std::size_t>> batches;
  std::size_t begin = 0;
  uint64_t sum = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (limit < sum + lengths[i] && i > begin) {
      batches.emplace_back(begin, i);
      begin = i;
      sum = 0;
    }
    sum += lengths[i];
  }
  if (begin < lengths.size()) batches.emplace_back(begin, lengths.size());
  return batches;
}

std::vector<std::string> SplitCxxfiltOutput(std::string_view output) {
  const std::size_t first = output.find_first_not_of('\n');
  if (first == std::string_view::npos) return {""};
  const std::size_t last = output.find_last_not_of('\n');
  std::string_view rest = output.substr(first, last - first + 1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = rest.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(rest.substr(start));
      break;
    }
    lines.emplace_back(rest.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

void demangle(NameTable& names, int64_t batch_size) {
  const auto provider = symbols::CurrentProvider();
  if (provider->InProcess()) {
    demangleTableInProcess(*provider, names);
    return;
  }
  const int64_t budget = batch_size <= 0 ? kDefaultDemangleBatchSize : batch_size;

  auto created = platform::TempFile::Create("", symbols::TempFilePattern());
  if (!created) {
    logger::Error("fail to create llvm-cxxfilt temp file, error:", created.error());
    return;
  }
  platform::TempFile& file = *created;
  TempFileCleanup cleanup(file);

  const auto image = provider->GetBinData();
  if (!image) {
    logger::Debug("llvm-cxxfilt is not supported in current os/arch.");
    return;
  }
  if (auto r = file.Write(*image); !r) {
    logger::Error("fail to write llvm-cxxfilt temp file, error:", r.error());
    return;
  }
  if (auto r = file.Close(); !r) {
    logger::Error("fail to close llvm-cxxfilt temp file, error:", r.error());
    return;
  }
  if (auto r = platform::SetPermissions(file.Path(), 0755); !r) {
    logger::Error("fail to chmod for llvm-cxxfilt temp file, error:", r.error());
    return;
  }

  std::vector<NameTable::value_type*> entries;
  std::vector<std::size_t> lengths;
  entries.reserve(names.size());
  lengths.reserve(names.size());
  for (auto& entry : names) {
    if (unsafeArgument(entry.first)) continue;
    entries.push_back(&entry);
    lengths.push_back(entry.first.size());
  }
  for (const auto& [begin, end] : MakeBatches(lengths, budget)) {
    std::vector<std::string> batch;
    batch.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) batch.push_back(entries[i]->first);
    std::vector<std::string> lines = callCxxfilt(file.Path(), batch);
    if (lines.size() != batch.size()) {
      logger::Warn("llvm-cxxfilt result len not match, result len:", lines.size(),
                   ", symbols len:", batch.size());
      continue;
    }
    for (std::size_t i = begin; i < end; ++i) entries[i]->second = std::move(lines[i - begin]);
  }
}

}  // namespace quelora::symbols

namespace quelora::symbols {

void DemangleViews(std::span<const std::string_view> names, int64_t batch_size,
                   std::span<std::string_view> shown, NameStore& store) {
  const auto provider = symbols::CurrentProvider();
  if (provider->InProcess()) {
    DemangleJob job(names, batch_size, shown, store);
    {
      util::TaskGroup pieces;
      for (std::size_t i = 0; i < job.Pieces(); ++i) pieces.Run([&job, i] { job.RunPiece(i); });
      pieces.Wait();
    }
    job.Finish();
    return;
  }
  if (provider->GetBinData() == nullptr) {
    // Nothing will be demangled: the table's contents would not matter.
    NameTable none;
    demangle(none, batch_size);
    if (shown.data() != names.data()) std::copy(names.begin(), names.end(), shown.begin());
    return;
  }
  NameTable table;
  table.reserve(names.size());
  for (std::string_view n : names) table.try_emplace(std::string(n), n);
  demangle(table, batch_size);
  store.Expect(textBytes(names) * 2);
  std::unordered_map<std::string_view, std::string_view> kept;  // stored -> kept display name
  for (const auto& [stored, display] : table) {
    if (display != stored) kept.emplace(stored, store.Add(display));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto it = kept.find(names[i]);
    shown[i] = it == kept.end() ? names[i] : it->second;
  }
}

// Names per piece of in-process demangling: enough to outweigh handing a piece to a thread.
constexpr std::size_t kNamesPerPiece = 8192;

DemangleJob::DemangleJob(std::span<const std::string_view> names, int64_t batch_size,
                         std::span<std::string_view> shown, NameStore& store)
    : names_(names), shown_(shown), store_(&store) {
  if (!symbols::CurrentProvider()->InProcess()) {
    DemangleViews(names, batch_size, shown, store);
    return;
  }
  stores_.resize((names.size() + kNamesPerPiece - 1) / kNamesPerPiece);
}

void DemangleJob::RunPiece(std::size_t i) {
  const std::size_t begin = i * kNamesPerPiece;
  const std::size_t count = std::min(kNamesPerPiece, names_.size() - begin);
  const auto slice = names_.subspan(begin, count);
  // Demangled names run about one and a half times as long as mangled ones.
  stores_[i].Expect(textBytes(slice) * 2);
  demangleSlice(*symbols::CurrentProvider(), slice, shown_.subspan(begin, count), stores_[i]);
}

void DemangleJob::Finish() {
  for (auto& s : stores_) store_->Absorb(std::move(s));
  stores_.clear();
}

}  // namespace quelora::symbols
