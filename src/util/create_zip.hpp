#pragma once
// Packing a directory tree into a ZIP archive.

#include <string>

#include "base/error.hpp"

namespace quelora::util {

// Packs every file and directory below `src_dir` (not `src_dir` itself) into a stored ZIP at
// `zip_path`, in sorted depth-first order (util::WalkTree). On a walk error the error is
// returned and the archive is still finished with the entries written so far. An archive path
// inside `src_dir` is skipped by the walk.
Result<void> CreateZip(const std::string& src_dir, const std::string& zip_path);

}  // namespace quelora::util
