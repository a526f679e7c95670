#pragma once
// Small file-system operations shared by the configuration, symbol-file, collection and
// bundle code.

#include <string>

#include "util/error.hpp"

namespace quelora::util {

// True when `path` exists (following symbolic links) and is not a directory.
bool FileExists(const std::string& path);
// True when `path` exists (following symbolic links) and is a directory.
bool DirExists(const std::string& path);

}  // namespace quelora::util
