#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd.hpp"
#include "util/file.hpp"
#include "util/file_crc.hpp"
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

Result<void> addItem(ZipWriter& zw, const std::string& name, const std::string& path,
                     const struct stat& st) {
  const int64_t mtime = st.st_mtim.tv_sec;
  if (S_ISDIR(st.st_mode)) return zw.AddDirectory(name + "/", st.st_mode, mtime);
  if (auto h = zw.BeginFile(name, st.st_mode, mtime, static_cast<uint64_t>(st.st_size)); !h) {
    return h;
  }
  // Any non-directory is stored as a regular file holding the bytes read through its path.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(base::PathError("open", path, errno));
  // A file whose checksum this process noted when it wrote it (a symbol file) is placed by the
  // kernel without passing through here.
  struct stat now {};
  if (::fstat(fd.get(), &now) == 0 && S_ISREG(now.st_mode)) {
    if (auto crc = KnownFileCrc(now)) {
      return zw.CopyKnown(fd.get(), path, static_cast<uint64_t>(now.st_size), *crc);
    }
  }
  return zw.CopyFrom(fd.get(), path);
}

}  // namespace

Result<void> createZipWithOptions(const std::string& srcDir, const std::string& zipPath,
                                  const ZipWriterOptions& options, const ZipFileHook& hook) {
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
        const std::string name = relativeTo(cleanRoot, path);
        if (!hook || S_ISDIR(st->st_mode)) return addItem(zw, name, path, *st);
        auto handled = hook(path, name, *st, zw);
        if (!handled) return Fail(handled.error());
        if (*handled) return {};
        // The hook may have waited for the file to be finished: its status then is the one
        // to pack.
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0) return Fail(base::PathError("lstat", path, errno));
        return addItem(zw, name, path, now);
      });
  auto finished = zw.Finish();
  auto closed = fd.Close(zipPath);
  if (!walked) return walked;
  // A bundle that could not be completed on disk is a failure even though every item was
  // read: reporting success would hand a truncated archive to the upload.
  if (!finished) return finished;
  return closed;
}

Result<void> CreateZip(const std::string& srcDir, const std::string& zipPath,
                       const ZipFileHook& hook) {
  return createZipWithOptions(srcDir, zipPath, ZipWriterOptions{}, hook);
}

}  // namespace quelora::util
