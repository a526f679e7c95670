#pragma once
// Packing a directory tree into a ZIP archive with util::ZipWriter: the reference the tests of
// the writer (and its benchmark) pack with; the upload's own packing is bundle::PackBundle.
//
// CreateZip packs every file and directory below `src_dir` (not `src_dir` itself) into a stored
// ZIP at `zip_path`, in sorted depth-first order (util::WalkTree). On a walk error the error is
// returned and the archive is still finished with the entries written so far. An archive path
// inside `src_dir` is skipped by the walk.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/error.hpp"
#include "base/path_error.hpp"
#include "platform/fd.hpp"
#include "util/path.hpp"
#include "util/walk.hpp"
#include "util/zip_writer.hpp"

namespace quelora::testsupport {

// `path` relative to `root`, both as the walk produces them (child paths are cleaned joins).
inline std::string RelativeTo(const std::string& clean_root, const std::string& path) {
  if (clean_root == ".") return path;
  if (clean_root == "/") return path.substr(1);
  return path.substr(clean_root.size() + 1);
}

inline Result<void> CreateZipWithOptions(const std::string& src_dir, const std::string& zip_path,
                                         const util::ZipWriterOptions& options) {
  platform::UniqueFd fd(::open(zip_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return Fail(base::PathError("open", zip_path, errno));
  // The archive itself is never packed, should it lie inside the source tree: reading a file
  // while appending to it would never end.
  struct stat self {};
  const bool have_self = ::fstat(fd.get(), &self) == 0;

  util::ZipWriter zw(fd.get(), zip_path, options);
  const std::string clean_root = util::CleanPath(src_dir);
  auto walked = util::WalkTree(
      src_dir,
      [&](const std::string& path, const struct stat* st, const Error* err) -> Result<void> {
        if (err != nullptr) return Fail(*err);
        if (path == src_dir) return {};
        if (have_self && st->st_dev == self.st_dev && st->st_ino == self.st_ino) return {};
        return zw.AddItem(RelativeTo(clean_root, path), path, *st);
      });
  auto finished = zw.Finish();
  auto closed = fd.Close(zip_path);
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
