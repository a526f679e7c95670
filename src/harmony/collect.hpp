#pragma once
// The HarmonyOS NEXT collector: finds the debug information of a build and plans the bundle:
// the source maps and name caches to copy into it and the shared objects whose symbol files
// it gets. It writes nothing, converts nothing and leaves the options as they are.

#include <string>
#include <vector>

#include "base/error.hpp"
#include "harmony/collect_option.hpp"
#include "util/entry_name.hpp"

namespace quelora::harmony {

class CollectProgress;

// A shared object whose symbol file goes into the bundle.
struct SharedObject {
  std::string FilePath;   // the object
  std::string Arch;       // its architecture folder, copied into the symbol file's header
  util::EntryName Entry;  // the symbol file's name in the bundle: "hSymbol/<name>.symbol"
};

// A file that goes into the bundle as it stands.
struct FileCopy {
  std::string Source;        // the file found
  util::EntryName Entry;     // its name in the bundle: "hSourceMap/<name>" or "nameCache/<name>"
  std::string_view Kind;     // kSourceMapKind or kNameCacheKind
  std::string_view Failure;  // how a failed copy's log line begins
};

// What a collection hands to its caller.
struct Collection {
  // option.AppVersion and option.BuildId, or the project's values where they are empty.
  std::string AppVersion;
  std::string BuildId;
  // Both in the order the jobs found them; two with the same Entry: the later one counts.
  std::vector<FileCopy> Copies;
  std::vector<SharedObject> SharedObjects;
  // Places a walk could not read: the bundle is made without them, and the run has not done
  // all its work.
  std::vector<std::string> LeftOut;
};

// Finds the debug information of `paths` (projects, modules or plain directories) for the
// kinds `option` selects. `collect_dir`, the run's collection directory, and the output
// directory holding it are never walked. The walks run as tasks on the task pool; `progress`
// (may be null) counts the files found. Fails with "no files to collect" when nothing was
// found; everything else is logged and passed over.
Result<Collection> Collect(const std::vector<std::string>& paths, const CollectOption& option,
                           const std::string& collect_dir, CollectProgress* progress);

}  // namespace quelora::harmony
