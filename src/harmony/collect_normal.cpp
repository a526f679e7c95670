// Normal-path collection: files picked by name below a directory the user gave.
#include "harmony/jobs.hpp"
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
        src, util::EntryName::In(kind, NormalFileName(option.module, option.packageName, base)),
        kind, "fail to copy file:"});
  };
  // The run's collection folder, and the output folder holding it, may lie inside the walked
  // path: what was collected or left there earlier must not be collected again.
  const Result<platform::FileInfo> collection = platform::Stat(option.outDir);
  const Result<platform::FileInfo> output = platform::Stat(util::DirName(option.outDir));

  // A link given as the path is the user's choice: followed.
  const Result<std::string> root = util::FollowGivenLink(option.path);
  if (!root) {
    (void)detail::Unreadable(files, option.path, root.error());
    return files;
  }
  auto walked = util::WalkTree(
      *root,
      [&](const std::string& path, const platform::FileInfo* info,
          const Error* err) -> Result<util::WalkAction> {
        if (err != nullptr) return detail::Unreadable(files, path, *err);
        // A link below the path is read only when it leads to a file inside the path, or a
        // planted link could send any file of the machine; a folder inside is reached by its
        // own path.
        if (info->IsLink() && path != *root) {
          Result<util::LinkTarget> to = util::ReadLinkTarget(*root, path);
          if (!to) {
            logger::Warn("skip link ", path, ": ", to.error());
            return util::WalkAction::Continue;
          }
          if (!to->inside) {
            logger::Warn("skip link ", path, ": its target ", to->real, " lies outside ",
                         option.path);
            return util::WalkAction::Continue;
          }
          if (to->info.IsDir()) return util::WalkAction::Continue;
        }
        if (info->IsDir()) {
          // The output folder is skipped unless it is the walked path itself.
          if ((collection && info->SameFileAs(*collection)) ||
              (output && info->SameFileAs(*output) && path != *root)) {
            logger::Debug("skip ", path, ": the output of this run");
            return util::WalkAction::Skip;
          }
          return util::WalkAction::Continue;
        }
        const std::string_view base = util::BaseName(path);
        if (source_maps && matchPatternIgnoreCase(kSourceMapPattern, base)) {
          if (progress != nullptr) progress->SourceMapFound();
          plan(path, kSourceMapKind, base);
        } else if (name_caches && matchPatternIgnoreCase(kNameCachePattern, base)) {
          if (progress != nullptr) progress->NameCacheFound();
          plan(path, kNameCacheKind, base);
        } else if (symbols && detail::Extension(base) == ".so") {
          if (const std::string arch(util::BaseName(util::DirName(path))); !isValidArch(arch)) {
            logger::Debug("file: ", base, " is ignored cause invalid arch: ", arch,
                          ". make sure place so file in <archName>/ folder");
          }
          detail::PlanSharedObject(files, option, path, progress);
        }
        return util::WalkAction::Continue;
      });
  if (!walked) logger::Error("fail to walk path:", option.path, ", error:", walked.error());
  return files;
}

}  // namespace quelora::harmony
