#pragma once
// Textual path operations (no file-system access). Paths use "/" as the separator.

#include <string>
#include <string_view>

namespace quelora::util {

// The shortest lexically equivalent path: repeated separators collapse, "." elements go,
// "dir/.." pairs cancel, ".." at the root stays at the root, and no trailing separator is
// kept (except for "/" itself). The empty path cleans to ".".
std::string CleanPath(std::string_view path);

// Joins the elements with one separator and cleans the result. An element that begins with
// "/" does not restart at the root: JoinPath("d", "/x") is "d/x". Empty elements are ignored;
// with both empty the result is "".
std::string JoinPath(std::string_view a, std::string_view b);

// True when the path is absolute on this platform.
bool IsAbsPath(std::string_view path);

// The last element, after any trailing separators are dropped; "/" for the root.
std::string_view BaseName(std::string_view path);

// Everything before the last element ("." when there is no separator), cleaned.
std::string DirName(std::string_view path);

// True when `path` lies strictly below `root`, comparing both cleaned: IsWithin(".", "a") and
// IsWithin("/", "/a") hold, IsWithin("d", "d") and IsWithin("d", "d/../e") do not. A relative
// path is never within an absolute root, nor the other way round.
bool IsWithin(std::string_view root, std::string_view path);

}  // namespace quelora::util
