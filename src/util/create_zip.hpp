#pragma once
// Packing a directory tree into a ZIP archive.

#include <string>

#include "base/error.hpp"

namespace quelora::util {

// Packs every file and directory below `srcDir` (not `srcDir` itself) into a stored ZIP at
// `zipPath`, in sorted depth-first order (util::WalkTree). On a walk error the error is
// returned and the archive is still finished with the entries written so far. An archive path
// inside `srcDir` is skipped by the walk.
Result<void> CreateZip(const std::string& srcDir, const std::string& zipPath);

}  // namespace quelora::util
