#pragma once
// Display names for function symbols, produced by a C++ demangler.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "symbols/name_store.hpp"

namespace quelora::symbols {

// Stored (mangled) name -> display name; on entry every name maps to itself.
using NameTable = std::unordered_map<std::string, std::string>;

// Replaces the display names of the names the demangler answers for. `batch_size` is the byte
// budget of one demangler call (0 or less means kDefaultDemangleBatchSize). Never fails: problems
// are logged and the affected names keep their stored form.
void demangle(NameTable& names, int64_t batch_size);

// The same for names held as views, without building a NameTable where the demangler in use
// does not need one (no demangler, or one working in this process): shown[i] becomes the
// display name of names[i], either names[i] itself or a view of text kept in `store`, which
// must outlive the views. `shown` may be `names` itself. Results, temporary file and log lines
// are those of filling a NameTable with the distinct names, calling demangle and looking each
// name up.
void DemangleViews(std::span<const std::string_view> names, int64_t batch_size,
                   std::span<std::string_view> shown, NameStore& store);

// DemangleViews cut into pieces that run beside the caller's own work. When the demangler
// works in this process (it then writes no log line and no file, so nothing observable changes
// order), the constructor only cuts the names into Pieces() pieces, which RunPiece demangles
// on any threads, and Finish completes the job once every piece has run; any other demangler
// runs at once, on the calling thread, leaving no pieces. `shown` and `store` belong to the
// job until Finish returns.
class DemangleJob {
 public:
  DemangleJob(std::span<const std::string_view> names, int64_t batch_size,
              std::span<std::string_view> shown, NameStore& store);
  DemangleJob(const DemangleJob&) = delete;
  DemangleJob& operator=(const DemangleJob&) = delete;

  std::size_t Pieces() const { return stores_.size(); }
  // Demangles piece i; pieces may run at the same time on different threads.
  void RunPiece(std::size_t i);
  // Keeps the display names of every piece in the job's store.
  void Finish();

 private:
  std::span<const std::string_view> names_;
  std::span<std::string_view> shown_;
  NameStore* store_;
  std::vector<NameStore> stores_;  // one per piece
};

// The pieces of a demangler call, exposed for the tests.

// Cuts names of the given byte lengths, in order, into consecutive batches whose lengths add
// up to at most `budget` (0 or less means the default); a name longer than the budget goes
// alone. Gives [begin, end) index ranges.
std::vector<std::pair<std::size_t, std::size_t>> MakeBatches(
    const std::vector<std::size_t>& lengths, int64_t budget);

// The demangler's standard output as lines: line feeds at the start and end are dropped, the
// rest is split at every line feed (an empty rest is one empty line). Nothing else is removed.
std::vector<std::string> SplitCxxfiltOutput(std::string_view output);

}  // namespace quelora::symbols
