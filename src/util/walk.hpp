#pragma once
// Depth-first directory-tree walk in byte order of names that never follows symbolic links.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quelora::util {

inline constexpr std::string_view kInterrupted = "interrupted";
// Returned by a WalkFunc for a directory: its contents are not visited, and the walk goes on.
inline constexpr std::string_view kSkipDirectory = "skip directory";

// Called once per item. `st` is the item's own status (symbolic links not followed); it is
// null when `err` is set because the status could not be read. For a directory whose
// listing failed, `st` is set and `err` holds the listing error.
using WalkFunc =
    std::function<Result<void>(const std::string& path, const struct stat* st, const Error* err)>;

// Visits `root` (examined without following a link), then, for a directory, its entries
// sorted by name, recursing into subdirectories at their place in the order. Child paths are
// the cleaned join of the parent path and the name. The first error `fn` returns ends the
// walk and is returned, but for kSkipDirectory, returned for a directory. When a directory cannot
// be listed, `fn` is told so; if it returns no error the walk skips that directory's contents and
// goes on. After an interrupt (platform::Interrupted) the walk ends with the error kInterrupted.
Result<void> WalkTree(const std::string& root, const WalkFunc& fn);

}  // namespace quelora::util
