#pragma once
// Joining the raw directory and file entries of a DWARF line table into the file names shown
// in symbol files. Paths may come from objects built on Unix or Windows, so both separators
// and drive letters / UNC prefixes are understood regardless of the host.

#include <string>
#include <string_view>
#include <utility>

namespace quelora::symbols {

// Splits a leading drive ("C:") or UNC prefix ("\\host\share") from `path`:
// path == first + second. Without one, first is empty.
std::pair<std::string_view, std::string_view> SplitDrive(std::string_view path);

// True when `path`, after any drive part, begins with a slash or a backslash.
bool PathIsAbs(std::string_view path);

// Joins a directory and a file name. Without a drive on the directory the two are joined
// with a slash and cleaned; with one, they are concatenated with one backslash between
// them, and a drive on the name replaces the directory (different drive) or is dropped
// (same drive, compared without regard to case).
std::string PathJoin(std::string_view dir, std::string_view name);

}  // namespace quelora::symbols
