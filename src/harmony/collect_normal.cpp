// Normal-path collection: files picked by name below a directory the user gave.
#include <sys/stat.h>

#include "harmony/collect.hpp"
#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/walk.hpp"

namespace quelora::harmony {
namespace {

constexpr std::string_view kSourceMapPattern = "*sourcemap*.map";
constexpr std::string_view kNameCachePattern = "*namecache*.json";

}  // namespace

JobFiles collectNormalFiles(const collectTaskOption& option, CollectProgress* progress) {
  const bool source_maps = IsSelected(option.kinds, kSourceMapKind);
  const bool name_caches = IsSelected(option.kinds, kNameCacheKind);
  const bool symbols = IsSelected(option.kinds, kSymbolKind);
  JobFiles files;

  auto plan = [&](const std::string& src, std::string_view kind, std::string_view base) {
    if (detail::SkipSpecial(src)) return;
    files.copies.push_back(FileCopy{
        src, std::string(kind) + "/" + NormalFileName(option.module, option.packageName, base),
        kind, "fail to copy file:"});
  };
  // The run's collection folder, and the output folder holding it, may lie inside the walked
  // path: what was collected or left there earlier must not be collected again.
  struct stat collection {
  }, output{};
  const bool have_collection = ::stat(option.outDir.c_str(), &collection) == 0;
  const bool have_output = ::stat(util::DirName(option.outDir).c_str(), &output) == 0;
  auto same = [](const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  };

  auto walked = util::WalkTree(
      option.path,
      [&](const std::string& path, const struct stat* st, const Error* err) -> Result<void> {
        if (err != nullptr) return detail::Unreadable(files, path, *err);
        if (S_ISDIR(st->st_mode)) {
          // The output folder is skipped unless it is the walked path itself.
          if ((have_collection && same(*st, collection)) ||
              (have_output && same(*st, output) && path != option.path)) {
            logger::Debug("skip ", path, ": the output of this run");
            return Fail(Error(std::string(util::kSkipDirectory)));
          }
          return {};
        }
        const std::string_view base = util::BaseName(path);
        if (source_maps && matchPatternIgnoreCase(kSourceMapPattern, base)) {
          if (progress != nullptr) progress->SourceMapFound();
          plan(path, kSourceMapKind, base);
        } else if (name_caches && matchPatternIgnoreCase(kNameCachePattern, base)) {
          if (progress != nullptr) progress->NameCacheFound();
          plan(path, kNameCacheKind, base);
        } else if (symbols && detail::Extension(base) == ".so") {
          const std::string arch(util::BaseName(util::DirName(path)));
          if (!isValidArch(arch)) {
            logger::Debug("file: ", base, " is ignored cause invalid arch: ", arch,
                          ". make sure place so file in <archName>/ folder");
            detail::LogSkippedArch(path, arch);
            return {};
          }
          if (detail::SkipSpecial(path)) return {};
          const std::string_view stem = base.substr(0, base.size() - 3);
          detail::NoteSharedObject(files, path, arch,
                                   SymbolFileName(option.module, option.packageName, arch, stem),
                                   progress);
        }
        return {};
      });
  if (!walked) logger::Error("fail to walk path:", option.path, ", error:", walked.error());
  return files;
}

}  // namespace quelora::harmony
