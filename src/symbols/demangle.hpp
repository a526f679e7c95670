#pragma once
// Display names for function symbols, produced by a C++ demangler.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "symbols/name_store.hpp"

namespace quelora::symbols {

// Stored (mangled) name -> display name; on entry every name maps to itself.
using NameTable = std::unordered_map<std::string, std::string>;

// Replaces the display names of the names the demangler answers for. `batchSize` is the byte
// budget of one demangler call (0 or less means kDefaultDemangleBatchSize). Never fails: problems
// are logged and the affected names keep their stored form.
void demangle(NameTable& names, int64_t batchSize);

// The same for names held as views, without building a NameTable where the demangler in use
// does not need one (no demangler, or one working in this process): shown[i] becomes the
// display name of names[i], either names[i] itself or a view of text kept in `store`, which
// must outlive the views. `shown` may be `names` itself. Results, temporary file and log lines
// are those of filling a NameTable with the distinct names, calling demangle and looking each
// name up.
void demangleViews(std::span<const std::string_view> names, int64_t batchSize,
                   std::span<std::string_view> shown, NameStore& store);

// demangleViews beside the caller's own work: on another thread when the demangler works in
// this process (it then writes no log line and no file, so nothing observable changes order),
// else at once, on the calling thread. `shown` and `store` belong to the job until Wait
// returns; the destructor waits too.
class DemangleJob {
 public:
  DemangleJob(std::span<const std::string_view> names, int64_t batchSize,
              std::span<std::string_view> shown, NameStore& store);
  DemangleJob(const DemangleJob&) = delete;
  DemangleJob& operator=(const DemangleJob&) = delete;
  ~DemangleJob() { Wait(); }
  void Wait();

 private:
  std::thread thread_;
};

}  // namespace quelora::symbols
