#pragma once
// The two kinds of collection job: a module's build outputs (module mode) and a plain
// directory's files picked by name (normal path). Each returns how many files it produced and
// runs its shared-object conversions in a task pool of its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "symbols/elfparser.hpp"
#include "harmony/layout.hpp"
#include "util/task_pool.hpp"

namespace quelora::harmony {

class CollectProgress;
class ConversionLimiter;

// One collection job.
struct collectTaskOption {
  bool normal = false;      // true: normal-path job; false: module job
  std::string path;         // absolute path of the module root or of the normal path
  std::string outDir;       // the collection directory
  std::string module;       // module name, or the first --module value (normal job)
  std::string packageName;  // package name with "/" already replaced by "+"
  std::string moduleType;   // module type (module job); empty for normal jobs
  std::string product;      // --product
  std::string target;       // --target
  KindMap subDirs;          // the kind map, shared by all jobs
  int64_t DemangleBatchSize = 0;
};

// What the jobs of one run share besides their options; the one record through which tests
// replace the conversion, the limiter and the progress.
struct CollectContext {
  ConversionLimiter* limiter = nullptr;  // null: conversions are not limited
  CollectProgress* progress = nullptr;   // null: nothing is counted
  // The conversion of one shared object; empty: symbols::Parse.
  std::function<Result<void>(const symbols::ElfParseOption&)> convert;
  // When set, shared objects are handed to it instead of being converted (the packing of the
  // bundle converts them later): no limiter slot is taken and the progress does not count
  // them done; a success counts as a collected file.
  std::function<Result<void>(const symbols::ElfParseOption&)> defer;
  // Told the path of each file that could not be read or copied, or a path whose walk failed;
  // may be called from several jobs at once. Empty: they are only logged.
  std::function<void(const std::string&)> leftOut;
};

// A module job: the release source map and name cache from the module's build cache and a
// symbol file per shared object under build/<product>/intermediates/libs/<target>/<arch>/.
int collectModuleFiles(const collectTaskOption& option, const CollectContext& context);
// A normal-path job: source maps, name caches and shared objects found by name below `path`.
int collectNormalFiles(const collectTaskOption& option, const CollectContext& context);
// The same with the shared limiter, no progress and symbols::Parse.
int collectModuleFiles(const collectTaskOption& option);
int collectNormalFiles(const collectTaskOption& option);

// "armeabi-v7a", "arm64-v8a" or "x86_64", exactly.
bool isValidArch(std::string_view folder);
// True when the shell-style `pattern` ("*" for any run of characters, everything else for
// itself) matches the whole of `name` in lower case. The pattern is not lower-cased.
bool matchPatternIgnoreCase(std::string_view pattern, std::string_view name);

// Shared by both jobs.
namespace detail {
// Tells context.leftOut, when there is one, that `path` is not in the collection.
void noteLeftOut(const CollectContext& context, const std::string& path);
// An item of a walk that could not be read: "left out: <err>" logged, `path` noted as left
// out, and the walk goes on.
Result<void> unreadable(const CollectContext& context, const std::string& path, const Error& err);
// The Debug line of a copy that replaces an earlier file.
void logReplaced(const std::string& dst);
// True, with a warning, when `path` is a FIFO, device or socket: copying or reading one could
// wait forever, so it is not collected.
bool skipSpecial(const std::string& path);
// The file name after the last "/".
std::string_view baseName(std::string_view path);
// From the last "." of the base name on, or "".
std::string_view extension(std::string_view base);
// The machine an ELF file is built for, named as the architecture folders are meant
// ("AArch64", "ARM", "x86-64", or "machine <n>"), when it differs from what `arch` (a valid
// architecture folder) holds; nothing when they match or the file is no readable ELF file.
std::optional<std::string> archMismatch(const std::string& path, std::string_view arch);
// The Info line for a shared object skipped because its folder names no architecture.
void logSkippedArch(std::string_view path, std::string_view folder);
// The ELF conversion task pool of one job: each worker holds a slot of the context's limiter
// while it converts. Run returns how many conversions succeeded.
class Conversions {
 public:
  explicit Conversions(const CollectContext& context);
  void Add(symbols::ElfParseOption job);
  int Run();

 private:
  const CollectContext& context_;
  util::TaskPool<symbols::ElfParseOption, Result<void>> pool_;
};
}  // namespace detail

}  // namespace quelora::harmony
