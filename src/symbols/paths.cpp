#include "symbols/paths.hpp"

#include "base/strings.hpp"
#include "util/path.hpp"

namespace quelora::symbols {
namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::pair<std::string_view, std::string_view> SplitDrive(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    char c = path[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      return {path.substr(0, 2), path.substr(2)};
  }
  // UNC: two separators, a non-empty host, a separator, a non-empty share.
  if (path.size() > 3 && isSep(path[0]) && isSep(path[1])) {
    size_t host_end = 2;
    while (host_end < path.size() && !isSep(path[host_end])) ++host_end;
    if (host_end > 2 && host_end < path.size()) {
      size_t share_end = host_end + 1;
      while (share_end < path.size() && !isSep(path[share_end])) ++share_end;
      if (share_end > host_end + 1) return {path.substr(0, share_end), path.substr(share_end)};
    }
  }
  return {std::string_view(), path};
}

bool PathIsAbs(std::string_view path) {
  std::string_view rest = SplitDrive(path).second;
  return !rest.empty() && isSep(rest[0]);
}

std::string PathJoin(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  auto [drive, rest] = SplitDrive(dir);
  // The line table's own separator, whatever system reads it: the symbol file is the same.
  if (drive.empty()) return util::JoinPath(dir, name, util::PathStyle::Posix);
  auto [name_drive, name_rest] = SplitDrive(name);
  if (!name_drive.empty()) {
    if (!base::EqualFoldAscii(drive, name_drive)) return std::string(name);
    name = name_rest;
  }
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  // A directory that already ends in a separator of either kind gets no second one.
  if (rest.empty() || !isSep(rest.back())) out += '\\';
  out.append(name);
  return out;
}

}  // namespace quelora::symbols
