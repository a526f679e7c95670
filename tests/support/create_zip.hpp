#pragma once
// Packing a directory tree into a ZIP archive with util::ZipWriter: the reference the tests of
// the writer (and its benchmark) pack with; the upload's own packing is bundle::PackBundle.
//
// CreateZip packs every file and directory below `src_dir` (not `src_dir` itself) into a stored
// ZIP at `zip_path`, in sorted depth-first order (util::WalkTree). On a walk error the error is
// returned and the archive is still finished with the entries written so far. An archive path
// inside `src_dir` is skipped by the walk.

#include <string>

#include "base/error.hpp"
#include "platform/file.hpp"
#include "util/entry_name.hpp"
#include "util/path.hpp"
#include "util/walk.hpp"
#include "util/zip_writer.hpp"

namespace quelora::testsupport {

// `path` below `root` as an entry name ("/"-separated whatever the system).
inline util::EntryName EntryBelow(const std::string& root, const std::string& path) {
  std::string name = util::RelativeBelow(root, path);
  for (char& c : name) {
    if (util::IsPathSeparator(c)) c = '/';
  }
  return util::EntryName(std::move(name));
}

inline Result<void> CreateZipWithOptions(const std::string& src_dir, const std::string& zip_path,
                                         const util::ZipWriterOptions& options) {
  auto out = platform::File::Create(zip_path, platform::CreateMode::Truncate, 0666);
  if (!out) return Fail(out.error());
  // The archive itself is never packed, should it lie inside the source tree: reading a file
  // while appending to it would never end.
  const Result<platform::FileInfo> self = out->Info();

  util::ZipWriter zw(*out, options);
  auto walked = util::WalkTree(
      src_dir,
      [&](const std::string& path, const platform::FileInfo* info,
          const Error* err) -> Result<util::WalkAction> {
        if (err != nullptr) return Fail(*err);
        if (path == src_dir) return util::WalkAction::Continue;
        if (self && info->SameFileAs(*self)) return util::WalkAction::Continue;
        const util::EntryName name = EntryBelow(src_dir, path);
        Result<void> added = info->IsDir() ? zw.AddDirectory(name, info->permissions, info->mtime)
                                           : zw.AddFile(name, path, *info);
        if (!added) return Fail(added.error());
        return util::WalkAction::Continue;
      });
  auto finished = zw.Finish();
  auto closed = out->Close();
  if (!walked) return walked;
  // A bundle that could not be completed on disk is a failure even though every item was
  // read: reporting success would hand a truncated archive to the upload.
  if (!finished) return finished;
  return closed;
}

inline Result<void> CreateZip(const std::string& src_dir, const std::string& zip_path) {
  return CreateZipWithOptions(src_dir, zip_path, util::ZipWriterOptions{});
}

}  // namespace quelora::testsupport
