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
  const std::string source_map_dir = KindDir(option.subDirs, kSourceMapKind);
  const std::string name_cache_dir = KindDir(option.subDirs, kNameCacheKind);
  const std::string symbol_dir = KindDir(option.subDirs, kSymbolKind);
  JobFiles files;
  int& copies = files.copies;

  auto copy = [&](const std::string& src, const std::string& dir, std::string_view base) {
    if (detail::SkipSpecial(src)) return;
    const std::string dst =
        util::JoinPath(dir, NormalFileName(option.module, option.packageName, base));
    auto copied = util::CopyFile(src, dst, detail::LogReplaced);
    if (copied) {
      ++copies;
    } else {
      logger::Error("fail to copy file:", src, "error:", copied.error());
      files.leftOut.push_back(src);
    }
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
        if (!source_map_dir.empty() && matchPatternIgnoreCase(kSourceMapPattern, base)) {
          if (progress != nullptr) progress->SourceMapFound();
          copy(path, source_map_dir, base);
          if (progress != nullptr) progress->SourceMapDone();
        } else if (!name_cache_dir.empty() && matchPatternIgnoreCase(kNameCachePattern, base)) {
          if (progress != nullptr) progress->NameCacheFound();
          copy(path, name_cache_dir, base);
          if (progress != nullptr) progress->NameCacheDone();
        } else if (!symbol_dir.empty() && detail::Extension(base) == ".so") {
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
