#pragma once
// Depth-first directory-tree walk in byte order of names that never follows symbolic links.

#include <functional>
#include <string>

#include "base/error.hpp"
#include "platform/file.hpp"

namespace quelora::util {

// What the walk does after an item.
enum class WalkAction {
  Continue,  // go on (into a directory's contents)
  Skip,      // for a directory: do not visit its contents; go on with the rest
  Stop,      // end the walk here, successfully
};

// Called once per item. `info` is the item's own status (symbolic links not followed); it is
// null when `err` is set because the status could not be read. For a directory whose
// listing failed, `info` is set and `err` holds the listing error (its contents are skipped
// whatever the function returns, unless it fails or stops the walk).
using WalkFunc = std::function<Result<WalkAction>(
    const std::string& path, const platform::FileInfo* info, const Error* err)>;

// Visits `root` (examined without following a link), then, for a directory, its entries
// sorted by name, recursing into subdirectories at their place in the order. Child paths are
// the cleaned join of the parent path and the name. The first error `fn` returns ends the
// walk and is returned. After an interrupt (platform::Interrupted) the walk ends with
// platform::InterruptedError().
Result<void> WalkTree(const std::string& root, const WalkFunc& fn);

}  // namespace quelora::util
