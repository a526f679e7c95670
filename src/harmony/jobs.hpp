#pragma once
// The two kinds of collection job: a module's build outputs (module mode) and a plain
// directory's files picked by name (normal path). Each lists the source maps and name caches
// it finds and the shared objects whose symbol files the bundle gets.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "harmony/collect.hpp"
#include "harmony/layout.hpp"
#include "util/walk.hpp"

namespace quelora::harmony {

class CollectProgress;

// One collection job.
struct collectTaskOption {
  bool normal = false;             // true: normal-path job; false: module job
  std::string path;                // absolute path of the module root or of the normal path
  std::string module;              // module name, or the first --module value (normal job)
  std::string packageName;         // package name with "/" already replaced by "+"
  std::string moduleType;          // module type (module job); empty for normal jobs
  std::string product;             // --product
  std::string target;              // --target
  std::vector<std::string> kinds;  // the selected kinds, shared by all jobs
  std::string outDir;              // the run's collection directory, never collected itself
};

// What one job found: the files to copy and the shared objects.
struct JobFiles {
  std::vector<FileCopy> copies;
  std::vector<SharedObject> objects;
  // Places the walk could not read: not in the bundle.
  std::vector<std::string> leftOut;
  int count() const { return static_cast<int>(copies.size() + objects.size()); }
};

// A module job: the release source map and name cache from the module's build cache and a
// symbol file per shared object under build/<product>/intermediates/libs/<target>/<arch>/.
// `progress` (may be null) counts the files found.
JobFiles collectModuleFiles(const collectTaskOption& option, CollectProgress* progress);
// A normal-path job: source maps, name caches and shared objects found by name below `path`.
JobFiles collectNormalFiles(const collectTaskOption& option, CollectProgress* progress);

// "armeabi-v7a", "arm64-v8a" or "x86_64", exactly.
bool isValidArch(std::string_view folder);
// True when the shell-style `pattern` ("*" for any run of characters, everything else for
// itself) matches the whole of `name` in lower case. The pattern is not lower-cased.
bool matchPatternIgnoreCase(std::string_view pattern, std::string_view name);

// Shared by both jobs.
namespace detail {
// An item of a walk that could not be read: "left out: <err>" logged, `path` noted as left
// out, and the walk goes on.
Result<util::WalkAction> Unreadable(JobFiles& files, const std::string& path, const Error& err);
// The status of a place a job looks for (links followed): nothing when it is not there (no
// such file, or a folder on the way missing); an error when it is there but cannot be looked
// at (no permission on a folder on the way) or is a link that leads nowhere.
Result<std::optional<platform::FileInfo>> LookAt(const std::string& path);
// True, with a warning, when `path` is a FIFO, device or socket: copying or reading one could
// wait forever, so it is not collected.
bool SkipSpecial(const std::string& path);
// From the last "." of the base name on, or "".
std::string_view Extension(std::string_view base);
// The machine an ELF file is built for, named as the architecture folders are meant
// ("AArch64", "ARM", "x86-64", or "machine <n>"), when it differs from what `arch` (a valid
// architecture folder) holds; nothing when they match or the file is no readable ELF file.
std::optional<std::string> ArchMismatch(const std::string& path, std::string_view arch);
// The Info line for a shared object skipped because its folder names no architecture.
void LogSkippedArch(std::string_view path, std::string_view folder);
// Lists the shared object at `path` (a ".so" file) of `option`'s job when its folder names an
// architecture (else says at Info level that it is skipped) and it is no special file.
void PlanSharedObject(JobFiles& files, const collectTaskOption& option, const std::string& path,
                      CollectProgress* progress);
// Lists the shared object at `path`, found in the architecture folder `arch`, whose symbol
// file is `name` in the symbol sub-directory.
void NoteSharedObject(JobFiles& files, const std::string& path, const std::string& arch,
                      const std::string& name, CollectProgress* progress);
}  // namespace detail

}  // namespace quelora::harmony
