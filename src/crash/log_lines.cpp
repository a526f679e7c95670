#include "crash/log_lines.hpp"

#include <array>
#include <charconv>

#include "base/strings.hpp"
#include "util/path.hpp"

namespace quelora::crash {
namespace {

// Sections whose lines are frames, as the fault logs name them.
constexpr std::array<std::string_view, 6> kStackSections = {
    "Fault thread info", "Other thread info",   "Stacktrace",
    "HybridStack",       "SubmitterStacktrace", "AsyncStack"};
// Sections of other things: their lines are never frames (HiLog may be tens of MB of them).
constexpr std::array<std::string_view, 10> kOtherSections = {
    "Registers",           "Memory near registers",
    "FaultStack",          "Maps",
    "OpenFiles",           "HiLog",
    "Page switch history", "NativeModuleErrorInfo",
    "ModuleImportStack",   "Enabled app log configs"};

// Directories of the system image and the runtime's own mappings.
constexpr std::array<std::string_view, 10> kSystemDirs = {
    "/system/",        "/vendor/", "/chip_prod/", "/sys_prod/", "/cust/",
    "/module_update/", "/lib/",    "/lib64/",     "/usr/",      "/bin/"};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isHex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

template <class T>
bool parseNumber(std::string_view s, T& out, int base = 10) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Takes a leading "#NN" and the blanks after it; -1 when there is none.
int64_t takeIndex(std::string_view& s) {
  if (!s.starts_with('#')) return -1;
  size_t end = 1;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  int64_t index = -1;
  if (end == 1 || !parseNumber(s.substr(1, end - 1), index)) return -1;
  s = trim(s.substr(end));
  return index;
}

// The position of the "(" that opens the group ending `s` (which ends with ")"), counting
// nested groups; npos when it is unbalanced.
size_t openingOfLastGroup(std::string_view s) {
  int depth = 0;
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i] == ')') ++depth;
    if (s[i] == '(' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// "<path>[(<function>+<offset>)][(<build id>)]" after the pc.
bool readNativeTail(std::string_view rest, NativeFrame& f) {
  if (rest.ends_with(')')) {
    const size_t open = openingOfLastGroup(rest);
    if (open == std::string_view::npos) return false;
    const std::string_view group = rest.substr(open + 1, rest.size() - open - 2);
    // A group of hex digits alone is the build id; a function always has its "+offset".
    if (isHex(group) && open > 0) {
      f.buildId = base::ToLowerAscii(group);
      rest = rest.substr(0, open);
    }
  }
  if (rest.ends_with(')')) {
    const size_t open = openingOfLastGroup(rest);
    if (open == std::string_view::npos || open == 0) return false;
    std::string_view function = rest.substr(open + 1, rest.size() - open - 2);
    if (const size_t plus = function.rfind('+');
        plus != std::string_view::npos && isDigits(function.substr(plus + 1))) {
      function = function.substr(0, plus);
    }
    f.function = std::string(function);
    rest = rest.substr(0, open);
  }
  rest = trim(rest);
  // What is left is the path alone; a stray parenthesis means a line cut short.
  if (rest.empty() || rest.find_first_of("()") != std::string_view::npos) return false;
  f.path = std::string(rest);
  return true;
}

bool readNative(std::string_view s, NativeFrame& f) {
  f.index = takeIndex(s);
  if (f.index < 0 || !s.starts_with("pc ")) return false;
  s = trim(s.substr(3));
  const size_t space = s.find_first_of(" \t");
  if (space == std::string_view::npos || !isHex(s.substr(0, space)) ||
      !parseNumber(s.substr(0, space), f.pc, 16)) {
    return false;
  }
  return readNativeTail(trim(s.substr(space)), f);
}

bool readArkTs(std::string_view s, ArkTsFrame& f) {
  f.index = takeIndex(s);
  if (!s.starts_with("at ") || !s.ends_with(')')) return false;
  s = trim(s.substr(3));
  const size_t open = s.rfind('(');
  if (open == std::string_view::npos) return false;
  const std::string_view head = trim(s.substr(0, open));
  const std::string_view where = s.substr(open + 1, s.size() - open - 2);
  const size_t column_colon = where.rfind(':');
  if (column_colon == std::string_view::npos) return false;
  const size_t line_colon = where.rfind(':', column_colon - 1);
  if (column_colon == 0 || line_colon == std::string_view::npos ||
      !parseNumber(where.substr(column_colon + 1), f.column) ||
      !parseNumber(where.substr(line_colon + 1, column_colon - line_colon - 1), f.line)) {
    return false;
  }
  const std::string_view path = where.substr(0, line_colon);
  if (path.empty()) return false;
  // "<module>|<package>|<version>|<path>": the release build's record of a compiled file.
  const size_t first = path.find('|');
  const size_t second = first == std::string_view::npos ? first : path.find('|', first + 1);
  const size_t third = second == std::string_view::npos ? second : path.find('|', second + 1);
  if (third != std::string_view::npos) {
    f.key = std::string(path);
    f.module = std::string(path.substr(0, first));
    f.file = std::string(path.substr(path.rfind('|') + 1));
    f.function = std::string(head);
    return true;
  }
  f.file = std::string(path);
  // Source form: "at <function> <module> (<path>...)".
  if (const size_t space = head.rfind(' '); space != std::string_view::npos) {
    f.function = std::string(trim(head.substr(0, space)));
    f.module = std::string(head.substr(space + 1));
  } else {
    f.function = std::string(head);
  }
  return true;
}

// The name of a section header ("Fault thread info:", "========SubmitterStacktrace========",
// "submitter#00:"), or "" for another line.
std::string_view sectionName(std::string_view s) {
  const bool framed = s.starts_with("==") && s.ends_with("==");
  if (!framed && !s.ends_with(':')) return "";
  while (s.starts_with('=')) s.remove_prefix(1);
  while (s.ends_with('=') || s.ends_with(':')) s.remove_suffix(1);
  return trim(s);
}

}  // namespace

LogLine ReadLogLine(std::string_view raw) {
  LogLine out;
  const std::string_view s = trim(raw);
  if (s.empty()) return out;
  if (s.front() == '#') {
    if (readNative(s, out.native)) {
      out.kind = LineKind::Native;
      return out;
    }
    out.native = {};
  }
  if (s.front() == '#' || s.starts_with("at ")) {
    if (readArkTs(s, out.arkts)) {
      out.kind = LineKind::ArkTs;
      return out;
    }
    out.arkts = {};
    return out;
  }
  if (s.starts_with("Tid:")) {
    out.kind = LineKind::Thread;
    out.thread = std::string(s);
    return out;
  }
  const std::string_view name = sectionName(s);
  if (name.empty()) return out;
  for (std::string_view known : kStackSections) {
    if (name == known) out.kind = LineKind::StackSection;
  }
  if (name.starts_with("submitter#") && isDigits(name.substr(10))) {
    out.kind = LineKind::StackSection;
  }
  for (std::string_view known : kOtherSections) {
    if (name == known) out.kind = LineKind::OtherSection;
  }
  if (out.kind != LineKind::Other) out.section = std::string(name);
  return out;
}

bool IsSystemObject(std::string_view path) {
  if (!path.starts_with('/')) return true;  // "[anon:...]", "[shmm]", "Unknown"
  for (std::string_view dir : kSystemDirs) {
    if (path.starts_with(dir)) return true;
  }
  // Code the ArkTS runtime compiled ahead of time: no symbol file describes it.
  const std::string_view base = util::BaseName(path, util::PathStyle::Posix);
  return base.ends_with(".an") || base.ends_with(".abc");
}

bool IsSystemSource(std::string_view file) { return file.starts_with('/'); }

std::string ArchOfDevicePath(std::string_view path) {
  const size_t libs = path.rfind("/libs/");
  if (libs == std::string_view::npos) return "";
  std::string_view folder = path.substr(libs + 6);
  folder = folder.substr(0, folder.find('/'));
  if (folder == "arm64" || folder == "arm64-v8a") return "arm64-v8a";
  if (folder == "arm" || folder == "armeabi-v7a" || folder == "armeabi") return "armeabi-v7a";
  if (folder == "x86_64") return "x86_64";
  return "";
}

}  // namespace quelora::crash
