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
std::string relativeTo(const std::string& cleanRoot, const std::string& path) {
  if (cleanRoot == ".") return path;
  if (cleanRoot == "/") return path.substr(1);
  return path.substr(cleanRoot.size() + 1);
}

}  // namespace

Result<void> createZipWithOptions(const std::string& srcDir, const std::string& zipPath,
                                  const ZipWriterOptions& options) {
  platform::UniqueFd fd(::open(zipPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return Fail(base::PathError("open", zipPath, errno));
  // The archive itself is never packed, should it lie inside the source tree: reading a file
  // while appending to it would never end.
  struct stat self {};
  const bool haveSelf = ::fstat(fd.get(), &self) == 0;

  ZipWriter zw(fd.get(), zipPath, options);
  const std::string cleanRoot = CleanPath(srcDir);
  auto walked = WalkTree(
      srcDir,
      [&](const std::string& path, const struct stat* st, const Error* err) -> Result<void> {
        if (err != nullptr) return Fail(*err);
        if (path == srcDir) return {};
        if (haveSelf && st->st_dev == self.st_dev && st->st_ino == self.st_ino) return {};
        return zw.AddItem(relativeTo(cleanRoot, path), path, *st);
      });
  auto finished = zw.Finish();
  auto closed = fd.Close(zipPath);
  if (!walked) return walked;
  // A bundle that could not be completed on disk is a failure even though every item was
  // read: reporting success would hand a truncated archive to the upload.
  if (!finished) return finished;
  return closed;
}

Result<void> CreateZip(const std::string& srcDir, const std::string& zipPath) {
  return createZipWithOptions(srcDir, zipPath, ZipWriterOptions{});
}

}  // namespace quelora::util
