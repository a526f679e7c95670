#include "util/path.hpp"

namespace quelora::util {
namespace {

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

char PathSeparator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

bool IsPathSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

std::string_view VolumeName(std::string_view path, PathStyle style) {
  if (style != PathStyle::Windows) return {};
  if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) return path.substr(0, 2);
  // \\server\share: two separators, a server name, a separator, a share name.
  auto sep = [&](size_t i) { return i < path.size() && IsPathSeparator(path[i], style); };
  if (!sep(0) || !sep(1) || path.size() < 3 || sep(2) || path[2] == '.') return {};
  size_t i = 3;
  while (i < path.size() && !sep(i)) ++i;
  if (i + 1 >= path.size() || sep(i + 1)) return {};
  ++i;
  while (i < path.size() && !sep(i)) ++i;
  return path.substr(0, i);
}

std::string CleanPath(std::string_view path, PathStyle style) {
  const std::string_view volume = VolumeName(path, style);
  path.remove_prefix(volume.size());
  const char sep = PathSeparator(style);
  std::string out(volume);
  if (style == PathStyle::Windows) {
    for (char& c : out) c = IsPathSeparator(c, style) ? sep : c;
  }
  if (path.empty()) {
    // A share alone is its own root; a drive alone is relative to its working directory.
    if (volume.size() > 2) return out;
    return out + ".";
  }
  const bool rooted = IsPathSeparator(path[0], style);
  const size_t n = path.size();
  const size_t base = out.size();  // out[:base] is the volume, never touched
  size_t r = 0;
  size_t dotdot = base;  // out[:dotdot] cannot be backtracked over
  if (rooted) {
    out.push_back(sep);
    r = 1;
    dotdot = base + 1;
  }
  auto is_sep = [&](size_t i) { return IsPathSeparator(path[i], style); };
  while (r < n) {
    if (is_sep(r) || (path[r] == '.' && (r + 1 == n || is_sep(r + 1)))) {
      ++r;  // a separator, or a "." element
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || is_sep(r + 2))) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != sep) --w;
        out.resize(w);
      } else if (!rooted) {
        if (out.size() > base) out.push_back(sep);
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != base + 1) || (!rooted && out.size() > base)) out.push_back(sep);
      for (; r < n && !is_sep(r); ++r) out.push_back(path[r]);
    }
  }
  if (out.size() == base) out += ".";
  return out;
}

std::string JoinPath(std::string_view a, std::string_view b, PathStyle style) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return CleanPath(b, style);
  if (b.empty()) return CleanPath(a, style);
  std::string joined(a);
  // "C:" and "x" join to "C:x", the drive's own working directory, as the system reads it.
  if (!(VolumeName(a, style).size() == 2 && a.size() == 2)) joined.push_back(PathSeparator(style));
  joined.append(b);
  return CleanPath(joined, style);
}

bool IsAbsPath(std::string_view path, PathStyle style) {
  if (style != PathStyle::Windows) return !path.empty() && path[0] == '/';
  const std::string_view volume = VolumeName(path, style);
  if (volume.empty()) return false;
  if (volume.size() > 2) return true;  // \\server\share
  return path.size() > 2 && IsPathSeparator(path[2], style);
}

std::string_view BaseName(std::string_view path, PathStyle style) {
  path.remove_prefix(VolumeName(path, style).size());
  while (path.size() > 1 && IsPathSeparator(path.back(), style)) path.remove_suffix(1);
  if (path.size() == 1 && IsPathSeparator(path[0], style)) return path;
  size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1], style)) --i;
  return path.substr(i);
}

std::string DirName(std::string_view path, PathStyle style) {
  const std::string_view volume = VolumeName(path, style);
  std::string_view rest = path.substr(volume.size());
  size_t i = rest.size();
  while (i > 0 && !IsPathSeparator(rest[i - 1], style)) --i;
  if (i == 0 && volume.empty()) return ".";
  return CleanPath(path.substr(0, volume.size() + i), style);
}

bool IsWithin(std::string_view root, std::string_view path, PathStyle style) {
  return !RelativeBelow(root, path, style).empty();
}

std::string RelativeBelow(std::string_view root, std::string_view path, PathStyle style) {
  const std::string r = CleanPath(root, style);
  const std::string p = CleanPath(path, style);
  if (IsAbsPath(r, style) != IsAbsPath(p, style) || p == r) return "";
  if (VolumeName(r, style) != VolumeName(p, style)) return "";
  const char sep = PathSeparator(style);
  // What follows the root's elements; a cleaned path has ".." elements only at its start.
  std::string_view rest = p;
  if (r != ".") {
    const bool ends_in_sep = !r.empty() && r.back() == sep;
    const std::string prefix = ends_in_sep ? r : r + sep;
    if (!p.starts_with(prefix)) return "";
    rest.remove_prefix(prefix.size());
  }
  if (rest.empty() || rest == ".." || (rest.starts_with("..") && rest[2] == sep)) return "";
  return std::string(rest);
}

}  // namespace quelora::util
