#pragma once
// The rules of paths (no file-system access): separators, absolute paths, joining, cleaning.
// This is the one place that knows them. A path follows the rules of the system the program
// runs on (PathStyle::Native): on POSIX "/" separates and "/x" is absolute; on Windows "\" and
// "/" both separate, a path may begin with a volume ("C:", "\\server\share"), only a path with
// a volume and a root ("C:\x", "\\server\share\x") is absolute, and a cleaned path uses "\".
// Both rule sets are always compiled, so that each can be tested everywhere.
//
// Names inside a ZIP archive are no paths: they always use "/" and have their own type
// (util::EntryName in zip_entry.hpp).

#include <string>
#include <string_view>

#include "platform/system.hpp"

namespace quelora::util {

enum class PathStyle { Posix, Windows };
inline constexpr PathStyle kNativePathStyle =
    platform::kWindows ? PathStyle::Windows : PathStyle::Posix;

// The separator a cleaned path uses.
char PathSeparator(PathStyle style = kNativePathStyle);
// Whether `c` separates path elements.
bool IsPathSeparator(char c, PathStyle style = kNativePathStyle);

// The volume a path begins with ("C:", "\\server\share"); always "" on POSIX.
std::string_view VolumeName(std::string_view path, PathStyle style = kNativePathStyle);

// The shortest lexically equivalent path: repeated separators collapse, "." elements go,
// "dir/.." pairs cancel, ".." at the root stays at the root, and no trailing separator is
// kept (except for the root itself). The empty path cleans to ".".
std::string CleanPath(std::string_view path, PathStyle style = kNativePathStyle);

// Joins the elements with one separator and cleans the result. An element that begins with
// a separator does not restart at the root: JoinPath("d", "/x") is "d/x". Empty elements are
// ignored; with both empty the result is "".
std::string JoinPath(std::string_view a, std::string_view b, PathStyle style = kNativePathStyle);

// True when the path is absolute.
bool IsAbsPath(std::string_view path, PathStyle style = kNativePathStyle);

// The last element, after any trailing separators are dropped; the root for the root.
std::string_view BaseName(std::string_view path, PathStyle style = kNativePathStyle);

// Everything before the last element ("." when there is no separator), cleaned.
std::string DirName(std::string_view path, PathStyle style = kNativePathStyle);

// True when `path` lies strictly below `root`, comparing both cleaned: IsWithin(".", "a") and
// IsWithin("/", "/a") hold, IsWithin("d", "d") and IsWithin("d", "d/../e") do not. A relative
// path is never within an absolute root, nor the other way round.
bool IsWithin(std::string_view root, std::string_view path, PathStyle style = kNativePathStyle);

// `path` relative to `root` when it lies strictly below it (IsWithin), with the native
// separators; "" otherwise.
std::string RelativeBelow(std::string_view root, std::string_view path,
                          PathStyle style = kNativePathStyle);

}  // namespace quelora::util
