// Module-mode collection: the build outputs of one recognised module.
#include <optional>

#include "harmony/jobs.hpp"
#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/walk.hpp"

namespace quelora::harmony {
namespace {

// Lists one build output, when it is there, as the file `name` of the kind's sub-directory;
// one that is there but cannot be read is left out.
void planBuildOutput(const std::string& src, std::string_view kind, const std::string& name,
                     std::string_view failure, JobFiles& files, CollectProgress* progress,
                     void (CollectProgress::*found)()) {
  Result<std::optional<platform::FileInfo>> info = detail::LookAt(src);
  if (!info) {
    (void)detail::Unreadable(files, src, info.error());
    return;
  }
  if (!*info || (*info)->IsDir()) {
    logger::Debug("looked for ", src, ": not there");
    return;
  }
  if (detail::SkipSpecial(src)) return;
  if (progress != nullptr) (progress->*found)();
  files.copies.push_back(FileCopy{src, util::EntryName::In(kind, name), kind, failure});
}

}  // namespace

JobFiles collectModuleFiles(const collectTaskOption& option, CollectProgress* progress) {
  const std::string task = option.moduleType == "har" ? "HarCompileArkTS" : "CompileArkTS";
  // build/<product>/cache/<target>/<target>@<task>/esmodule/release
  const std::string release = "build/" + option.product + "/cache/" + option.target + "/" +
                              option.target + "@" + task + "/esmodule/release";
  JobFiles files;

  if (IsSelected(option.kinds, kSourceMapKind)) {
    planBuildOutput(util::JoinPath(option.path, release + "/sourceMaps.map"), kSourceMapKind,
                    ModuleSourceMapName(option.module, option.packageName),
                    "fail to copy sourceMap file:", files, progress,
                    &CollectProgress::SourceMapFound);
  }
  if (IsSelected(option.kinds, kNameCacheKind)) {
    planBuildOutput(util::JoinPath(option.path, release + "/obfuscation/nameCache.json"),
                    kNameCacheKind, ModuleNameCacheName(option.module, option.packageName),
                    "fail to copy nameCache file:", files, progress,
                    &CollectProgress::NameCacheFound);
  }

  if (!IsSelected(option.kinds, kSymbolKind)) return files;
  // build/<product>/intermediates/libs/<target>: product first, then target.
  const std::string libs = util::JoinPath(
      option.path, "build/" + option.product + "/intermediates/libs/" + option.target);
  Result<std::optional<platform::FileInfo>> libs_info = detail::LookAt(libs);
  if (!libs_info) {
    (void)detail::Unreadable(files, libs, libs_info.error());
    return files;
  }
  if (!*libs_info || !(*libs_info)->IsDir()) {
    logger::Debug("looked for shared objects in ", libs, ": not there");
    return files;
  }
  logger::Debug("looking for shared objects in ", libs);

  auto walked = util::WalkTree(libs,
                               [&](const std::string& path, const platform::FileInfo* info,
                                   const Error* err) -> Result<util::WalkAction> {
                                 if (err != nullptr) return detail::Unreadable(files, path, *err);
                                 if (info->IsDir()) return util::WalkAction::Continue;
                                 if (detail::Extension(util::BaseName(path)) == ".so") {
                                   detail::PlanSharedObject(files, option, path, progress);
                                 }
                                 return util::WalkAction::Continue;
                               });
  if (!walked) logger::Error("fail to walk path:", option.path, "error:", walked.error());
  return files;
}

}  // namespace quelora::harmony
