// What the fuzzed reader links against but does not exercise: demangling (would spawn
// processes; names keep their stored form) and the file-system check of the writer (the
// fuzzer never writes a symbol file).
#include <algorithm>

#include "symbols/demangle.hpp"
#include "util/file.hpp"

namespace quelora::symbols {
void demangle(NameTable&, int64_t) {}
void DemangleViews(std::span<const std::string_view> names, int64_t,
                   std::span<std::string_view> shown, NameStore&) {
  std::copy(names.begin(), names.end(), shown.begin());
}
DemangleJob::DemangleJob(std::span<const std::string_view> names, int64_t batchSize,
                         std::span<std::string_view> shown, NameStore& store)
    : names_(names), shown_(shown), store_(&store) {
  DemangleViews(names, batchSize, shown, store);
}
void DemangleJob::RunPiece(std::size_t) {}
void DemangleJob::Finish() {}
}  // namespace quelora::symbols

namespace quelora::util {
bool FileExists(const std::string&) { return false; }
}  // namespace quelora::util
