#pragma once
// The HarmonyOS NEXT collector: finds the debug information of a build, copies the source maps
// and name caches into the collection directory and lists the shared objects whose symbol
// files the bundle gets. It converts nothing and leaves the options as they are.

#include <string>
#include <vector>

#include "base/error.hpp"
#include "harmony/collect_option.hpp"

namespace quelora::harmony {

class CollectProgress;

// A shared object whose symbol file goes into the bundle.
struct SharedObject {
  std::string FilePath;  // the object
  std::string Arch;      // its architecture folder, copied into the symbol file's header
  std::string Entry;     // the symbol file's name in the bundle: "hSymbol/<name>.symbol"
};

// What a collection hands to its caller.
struct Collection {
  // option.AppVersion and option.BuildId, or the project's values where they are empty.
  std::string AppVersion;
  std::string BuildId;
  // In the order the jobs found them; two with the same Entry: the later one counts.
  std::vector<SharedObject> SharedObjects;
  // Files that could not be read or copied, and places a walk could not read: the bundle is
  // made without them, and the run has not done all its work.
  std::vector<std::string> LeftOut;
};

// Collects the debug information of `paths` (projects, modules or plain directories) into the
// sub-directories "hSourceMap" and "nameCache" of `dir`, the collection directory, which the
// caller has created, and makes the sub-directory of every selected kind there (the symbol
// files are the caller's to write). The walks run as tasks on the task pool; `progress` (may be
// null) counts the files. Fails with the directory-creation error when a sub-directory cannot
// be made, and with "no files to collect" when nothing was found; everything else is logged
// and passed over.
Result<Collection> Collect(const std::vector<std::string>& paths, const CollectOption& option,
                           const std::string& dir, CollectProgress* progress);

}  // namespace quelora::harmony
