#include "util/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/executable_path.hpp"
#include "platform/fd.hpp"
#include "util/path.hpp"

namespace quelora::util {
namespace {

// Serialises every CopyFile of the process, so parallel collection jobs never interleave
// writes into the same target.
std::mutex g_copy_lock;

constexpr size_t kCopyBuffer = 256 * 1024;

Result<void> copyStream(int in, const std::string& src, int out, const std::string& dst) {
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(base::PathError("read", src, errno));
    }
    if (n == 0) return {};
    if (auto w = platform::WriteAll(out, {buf.data(), static_cast<size_t>(n)}, dst); !w) return w;
  }
}

// Opens `path` for reading without waiting and fills `st` (links followed). O_NONBLOCK:
// opening a FIFO would otherwise wait for a writer before its type is known; for a regular
// file the flag changes nothing.
Result<platform::UniqueFd> openNoWait(const std::string& path, struct stat& st) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return Fail(base::PathError("open", path, errno));
  if (::fstat(fd.get(), &st) != 0) return Fail(base::PathError("stat", path, errno));
  return fd;
}

Error notRegular(const std::string& path) { return Error("read " + path + ": not a regular file"); }

// openNoWait for a regular file only; a directory is "is a directory".
Result<platform::UniqueFd> openRegular(const std::string& path) {
  struct stat st {};
  Result<platform::UniqueFd> fd = openNoWait(path, st);
  if (fd && S_ISDIR(st.st_mode)) return Fail(base::PathError("read", path, EISDIR));
  if (fd && !S_ISREG(st.st_mode)) return Fail(notRegular(path));
  return fd;
}

}  // namespace

bool IsSpecialFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

Result<std::string> ReadWholeFile(const std::string& path, size_t max_bytes) {
  struct stat st {};
  Result<platform::UniqueFd> opened = openNoWait(path, st);
  if (!opened) return Fail(std::move(opened.error()));
  if (!S_ISREG(st.st_mode)) return Fail(notRegular(path));
  const platform::UniqueFd& fd = *opened;
  auto too_large = [&] {
    return Fail(
        Error("read " + path + ": file is larger than " + std::to_string(max_bytes) + " bytes"));
  };
  if (static_cast<uintmax_t>(st.st_size) > max_bytes) return too_large();
  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(base::PathError("read", path, errno));
    }
    if (n == 0) return content;
    // The file may grow while it is read.
    if (static_cast<size_t>(n) > max_bytes - content.size()) return too_large();
    content.append(buf, static_cast<size_t>(n));
  }
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWritableDir(const std::string& path) {
  return DirExists(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

Result<std::string> ResolveBesideExecutable(const std::string& path) {
  if (IsAbsPath(path)) return path;
  auto exe = platform::ExecutablePath();
  if (!exe) return Fail(exe.error());
  return JoinPath(DirName(*exe), path);
}

Result<void> CopyFile(const std::string& src, const std::string& dst,
                      const std::function<void(const std::string&)>& on_replace) {
  std::lock_guard lock(g_copy_lock);
  Result<platform::UniqueFd> in = openRegular(src);
  if (!in) return Fail(std::move(in.error()));
  if (on_replace && FileExists(dst)) on_replace(dst);
  platform::UniqueFd out(::open(dst.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.valid()) return Fail(base::PathError("open", dst, errno));
  if (auto copied = copyStream(in->get(), src, out.get(), dst); !copied) return copied;
  Result<void> synced;
  if (::fsync(out.get()) != 0) synced = Fail(base::PathError("sync", dst, errno));
  out.reset();
  in->reset();
  return synced;
}

Result<void> MakeDirAll(const std::string& path, unsigned mode) {
  return MakeDirAll(path, mode, mode);
}

Result<void> MakeDirAll(const std::string& path, unsigned mode, unsigned parent_mode) {
  if (path.empty()) return Fail("mkdir: empty path");
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  int err = errno;
  if (err == ENOENT) {
    const std::string parent = DirName(path);
    if (parent != path) {
      if (auto made = MakeDirAll(parent, parent_mode, parent_mode); !made) return made;
      if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
      err = errno;
    }
  }
  if (err == EEXIST && DirExists(path)) return {};
  if (err == EEXIST) err = ENOTDIR;
  return Fail(base::PathError("mkdir", path, err));
}

Result<void> RemoveDirIfExists(const std::string& path) {
  if (!DirExists(path)) return {};
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Fail(base::PathError("remove", path, ec.value()));
  return {};
}

Result<void> RemoveFileIfExists(const std::string& path) {
  if (!FileExists(path)) return {};
  if (::unlink(path.c_str()) != 0) return Fail(base::PathError("remove", path, errno));
  return {};
}

Result<std::unique_ptr<std::istream>> OpenFileForReading(const std::string& path) {
  // Checked through a descriptor first, so that a FIFO or device is refused without waiting.
  if (auto checked = openRegular(path); !checked) return Fail(std::move(checked.error()));
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!in->is_open()) return Fail(base::PathError("open", path, errno));
  return std::unique_ptr<std::istream>(std::move(in));
}

}  // namespace quelora::util
