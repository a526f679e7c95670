// Module-mode collection: the build outputs of one recognised module.
#include <sys/stat.h>

#include "harmony/collect.hpp"
#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/walk.hpp"

namespace quelora::harmony {
namespace {

// Copies one build output into its sub-directory; 1 when copied.
int copyBuildOutput(const std::string& src, const std::string& dst, const char* failure,
                    JobFiles& files, CollectProgress* progress, void (CollectProgress::*found)(),
                    void (CollectProgress::*done)()) {
  if (!util::FileExists(src)) {
    logger::Debug("looked for ", src, ": not there");
    return 0;
  }
  if (detail::SkipSpecial(src)) return 0;
  if (progress != nullptr) (progress->*found)();
  auto copied = util::CopyFile(src, dst, detail::LogReplaced);
  if (progress != nullptr) (progress->*done)();
  if (!copied) {
    logger::Error(failure, src, "error:", copied.error());
    files.leftOut.push_back(src);
    return 0;
  }
  return 1;
}

}  // namespace

JobFiles collectModuleFiles(const collectTaskOption& option, CollectProgress* progress) {
  const std::string task = option.moduleType == "har" ? "HarCompileArkTS" : "CompileArkTS";
  // build/<product>/cache/<target>/<target>@<task>/esmodule/release
  const std::string release = "build/" + option.product + "/cache/" + option.target + "/" +
                              option.target + "@" + task + "/esmodule/release";
  JobFiles files;
  int& count = files.copies;

  if (const std::string dir = KindDir(option.subDirs, kSourceMapKind); !dir.empty()) {
    count +=
        copyBuildOutput(util::JoinPath(option.path, release + "/sourceMaps.map"),
                        util::JoinPath(dir, ModuleSourceMapName(option.module, option.packageName)),
                        "fail to copy sourceMap file:", files, progress,
                        &CollectProgress::SourceMapFound, &CollectProgress::SourceMapDone);
  }
  if (const std::string dir = KindDir(option.subDirs, kNameCacheKind); !dir.empty()) {
    count +=
        copyBuildOutput(util::JoinPath(option.path, release + "/obfuscation/nameCache.json"),
                        util::JoinPath(dir, ModuleNameCacheName(option.module, option.packageName)),
                        "fail to copy nameCache file:", files, progress,
                        &CollectProgress::NameCacheFound, &CollectProgress::NameCacheDone);
  }

  const std::string symbol_dir = KindDir(option.subDirs, kSymbolKind);
  if (symbol_dir.empty()) return files;
  // build/<product>/intermediates/libs/<target>: product first, then target.
  const std::string libs = util::JoinPath(
      option.path, "build/" + option.product + "/intermediates/libs/" + option.target);
  if (!util::DirExists(libs)) {
    logger::Debug("looked for shared objects in ", libs, ": not there");
    return files;
  }
  logger::Debug("looking for shared objects in ", libs);

  auto walked = util::WalkTree(
      libs, [&](const std::string& path, const struct stat* st, const Error* err) -> Result<void> {
        if (err != nullptr) return detail::Unreadable(files, path, *err);
        if (S_ISDIR(st->st_mode)) return {};
        const std::string_view base = util::BaseName(path);
        const std::string arch(util::BaseName(util::DirName(path)));
        if (detail::Extension(base) != ".so") return {};
        if (!isValidArch(arch)) {
          detail::LogSkippedArch(path, arch);
          return {};
        }
        if (detail::SkipSpecial(path)) return {};
        const std::string_view stem = base.substr(0, base.size() - 3);
        detail::NoteSharedObject(files, path, arch,
                                 SymbolFileName(option.module, option.packageName, arch, stem),
                                 progress);
        return {};
      });
  if (!walked) logger::Error("fail to walk path:", option.path, "error:", walked.error());
  return files;
}

}  // namespace quelora::harmony
