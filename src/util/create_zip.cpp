#include "util/create_zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fd.hpp"
#include "util/path.hpp"
#include "util/walk.hpp"
#include "util/zip_internal.hpp"
#include "util/zip_writer.hpp"

namespace quelora::util {
namespace {

// `path` relative to `root`, both as the walk produces them (child paths are cleaned joins).
std::string relativeTo(const std::string& clean_root, const std::string& path) {
  if (clean_root == ".") return path;
  if (clean_root == "/") return path.substr(1);
  return path.substr(clean_root.size() + 1);
}

}  // namespace

Result<void> CreateZipWithOptions(const std::string& src_dir, const std::string& zip_path,
                                  const ZipWriterOptions& options) {
  platform::UniqueFd fd(::open(zip_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return Fail(base::PathError("open", zip_path, errno));
  // The archive itself is never packed, should it lie inside the source tree: reading a file
  // while appending to it would never end.
  struct stat self {};
  const bool have_self = ::fstat(fd.get(), &self) == 0;

  ZipWriter zw(fd.get(), zip_path, options);
  const std::string clean_root = CleanPath(src_dir);
  auto walked = WalkTree(
      src_dir,
      [&](const std::string& path, const struct stat* st, const Error* err) -> Result<void> {
        if (err != nullptr) return Fail(*err);
        if (path == src_dir) return {};
        if (have_self && st->st_dev == self.st_dev && st->st_ino == self.st_ino) return {};
        return zw.AddItem(relativeTo(clean_root, path), path, *st);
      });
  auto finished = zw.Finish();
  auto closed = fd.Close(zip_path);
  if (!walked) return walked;
  // A bundle that could not be completed on disk is a failure even though every item was
  // read: reporting success would hand a truncated archive to the upload.
  if (!finished) return finished;
  return closed;
}

Result<void> CreateZip(const std::string& src_dir, const std::string& zip_path) {
  return CreateZipWithOptions(src_dir, zip_path, ZipWriterOptions{});
}

}  // namespace quelora::util
