#pragma once
// The bundle's layout: its three sub-directories, one per file kind, and the names of the
// files collected into them. The service relies on these names.

#include <string>
#include <string_view>
#include <vector>

#include "harmony/collect_option.hpp"

namespace quelora::harmony {

// Kind names, also the names of their sub-directories.
inline constexpr std::string_view kSourceMapKind = "hSourceMap";
inline constexpr std::string_view kNameCacheKind = "nameCache";
inline constexpr std::string_view kSymbolKind = "hSymbol";

// The kinds `option` selects, in the order source maps, name caches, symbol files: the
// sub-directories of the collection directory, each present in the bundle even when empty.
std::vector<std::string> SelectedKinds(const CollectOption& option);

// True when `kind` is one of `kinds`.
bool IsSelected(const std::vector<std::string>& kinds, std::string_view kind);

// File names inside the sub-directories; the fields are joined by "&" as they are.
std::string ModuleSourceMapName(std::string_view module, std::string_view package);
std::string ModuleNameCacheName(std::string_view module, std::string_view package);
std::string NormalFileName(std::string_view module, std::string_view package,
                           std::string_view base_name);
std::string SymbolFileName(std::string_view module, std::string_view package, std::string_view arch,
                           std::string_view so_base_name);

// True when `field` may go into a file name above: not empty and without a path separator
// ("/" or "\"), NUL or other control character, so a collected file always lands directly in
// its sub-directory and its entry name in the bundle shows as it is. Module
// and package names come from project files and the command line; they are checked with this
// before any job is made.
bool IsSafeNameField(std::string_view field);

}  // namespace quelora::harmony
