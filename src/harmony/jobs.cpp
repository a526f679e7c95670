#include "harmony/jobs.hpp"

#include <cerrno>
#include <optional>

#include "base/path_error.hpp"
#include "base/strings.hpp"
#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "util/file.hpp"
#include "util/path.hpp"

namespace quelora::harmony {

bool isValidArch(std::string_view folder) {
  return folder == "armeabi-v7a" || folder == "arm64-v8a" || folder == "x86_64";
}

bool matchPatternIgnoreCase(std::string_view pattern, std::string_view name) {
  const std::string lower = base::ToLowerAscii(name);
  std::string_view s = lower;
  // Greedy matching with backtracking to the last "*".
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < s.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && pattern[p] == s[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace detail {

Result<std::optional<platform::FileInfo>> LookAt(const std::string& path) {
  auto info = platform::Stat(path);
  if (info) return std::optional<platform::FileInfo>(*info);
  const int number = base::ErrorNumber(info.error());
  if (number != ENOENT && number != ENOTDIR) return Fail(std::move(info.error()));
  auto own = platform::LinkStat(path);
  if (!own || !own->IsLink()) return std::nullopt;
  return Fail("link " + path + " -> " + platform::ReadLink(path).value_or("") +
              " leads nowhere: " + info.error().message());
}

bool SkipSpecial(const std::string& path) {
  if (!util::IsSpecialFile(path)) return false;
  logger::Warn("not a regular file, ignore: ", path);
  return true;
}

std::string_view Extension(std::string_view base) {
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot);
}

std::optional<std::string> ArchMismatch(const std::string& path, std::string_view arch) {
  unsigned char head[20] = {};
  auto in = platform::File::OpenForReading(path);
  if (!in) return std::nullopt;
  size_t got = 0;
  while (got < sizeof head) {
    auto n = in->Read(head + got, sizeof head - got);
    if (!n || *n == 0) return std::nullopt;
    got += *n;
  }
  if (head[0] != 0x7f || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') return std::nullopt;
  // e_machine follows e_type at offset 18, in the file's own byte order (EI_DATA).
  const bool big_endian = head[5] == 2;
  const unsigned machine = big_endian ? (head[18] << 8) | head[19] : (head[19] << 8) | head[18];
  struct Known {
    unsigned machine;
    const char* name;
    std::string_view folder;
  };
  static constexpr Known kKnown[] = {
      {40, "ARM", "armeabi-v7a"}, {183, "AArch64", "arm64-v8a"}, {62, "x86-64", "x86_64"}};
  for (const Known& k : kKnown) {
    if (k.machine != machine) continue;
    if (k.folder == arch) return std::nullopt;
    return std::string(k.name);
  }
  return "machine " + std::to_string(machine);
}

void LogSkippedArch(std::string_view path, std::string_view folder) {
  logger::Info("shared object ", path, " skipped: its folder ", folder,
               " names no architecture (armeabi-v7a, arm64-v8a, x86_64)");
}

Result<util::WalkAction> Unreadable(JobFiles& files, const std::string& path, const Error& err) {
  logger::Error("left out: ", err);
  files.leftOut.push_back(path);
  return util::WalkAction::Continue;
}

void PlanSharedObject(JobFiles& files, const collectTaskOption& option, const std::string& path,
                      CollectProgress* progress) {
  const std::string_view base = util::BaseName(path);
  const std::string arch(util::BaseName(util::DirName(path)));
  if (!isValidArch(arch)) {
    LogSkippedArch(path, arch);
    return;
  }
  if (SkipSpecial(path)) return;
  const std::string_view stem = base.substr(0, base.size() - 3);
  NoteSharedObject(files, path, arch, SymbolFileName(option.module, option.packageName, arch, stem),
                   progress);
}

void NoteSharedObject(JobFiles& files, const std::string& path, const std::string& arch,
                      const std::string& name, CollectProgress* progress) {
  // Converted all the same, as the folder says; but a symbol file filed under the wrong
  // architecture never matches a crash, so say so.
  if (auto machine = ArchMismatch(path, arch)) {
    logger::Warn("shared object ", path, " is built for ", *machine,
                 " but lies in the architecture folder ", arch);
  }
  if (progress != nullptr) progress->SharedObjectFound();
  files.objects.push_back(SharedObject{path, arch, util::EntryName::In(kSymbolKind, name)});
}

}  // namespace detail

}  // namespace quelora::harmony
