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

// A path to walk that was given by the user: when it is a symbolic link to a folder, the path
// with a trailing separator, so that WalkTree's first look follows the link and the paths
// below keep their names under it; any other path unchanged. A link that leads nowhere is an
// error naming it and its target ("link <path> -> <target> leads nowhere: <reason>").
Result<std::string> FollowGivenLink(const std::string& path);

// Where a symbolic link met by a walk of `root` leads: the status of its target, and whether
// the target lies inside `root` (their real paths compared). An error when the target or
// either real path cannot be read.
struct LinkTarget {
  platform::FileInfo info;
  bool inside = false;
  std::string real;  // the target's real path
};
Result<LinkTarget> ReadLinkTarget(const std::string& root, const std::string& link);

}  // namespace quelora::util
