// Files and folders on a POSIX system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/path_error.hpp"
#include "platform/fd_posix.hpp"
#include "platform/file.hpp"

namespace quelora::platform {
namespace {

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.type = FileType::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = FileType::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = FileType::Link;
  }
  info.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  info.permissions = static_cast<uint32_t>(st.st_mode) & 07777;
  info.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  return info;
}

}  // namespace

Result<FileInfo> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(base::PathError("stat", path, errno));
  return infoOf(st);
}

Result<FileInfo> LinkStat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Fail(base::PathError("lstat", path, errno));
  return infoOf(st);
}

File::File() = default;
File::File(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}
File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;
File::~File() = default;

bool File::IsOpen() const { return handle_ != nullptr && handle_->fd.valid(); }

Result<File> File::OpenForReading(const std::string& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before its type is known; for a
  // regular file the flag changes nothing.
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return Fail(base::PathError("open", path, errno));
  return File(path, std::make_unique<Handle>(Handle{std::move(fd)}));
}

Result<File> File::Create(const std::string& path, CreateMode how, unsigned mode) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  switch (how) {
    case CreateMode::Truncate:
      flags |= O_TRUNC;
      break;
    case CreateMode::Exclusive:
      flags |= O_EXCL;
      break;
    case CreateMode::Replace:
      flags |= O_TRUNC | O_NOFOLLOW;
      break;
  }
  posix::UniqueFd fd(::open(path.c_str(), flags, static_cast<mode_t>(mode)));
  if (!fd.valid()) return Fail(base::PathError("open", path, errno));
  return File(path, std::make_unique<Handle>(Handle{std::move(fd)}));
}

Result<File> File::OpenForAppending(const std::string& path) {
  posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return Fail(base::PathError("open", path, errno));
  return File(path, std::make_unique<Handle>(Handle{std::move(fd)}));
}

Result<FileInfo> File::Info() const {
  struct stat st {};
  if (!IsOpen() || ::fstat(handle_->fd.get(), &st) != 0) {
    return Fail(base::PathError("stat", path_, IsOpen() ? errno : EBADF));
  }
  return infoOf(st);
}

Result<size_t> File::Read(void* buffer, size_t size) {
  if (!IsOpen()) return Fail(base::PathError("read", path_, EBADF));
  for (;;) {
    const ssize_t n = ::read(handle_->fd.get(), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(base::PathError("read", path_, errno));
  }
}

Result<uint64_t> File::Seek(int64_t offset, From from) {
  if (!IsOpen()) return Fail(base::PathError("seek", path_, EBADF));
  const int whence = from == From::Start ? SEEK_SET : from == From::Current ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(handle_->fd.get(), static_cast<off_t>(offset), whence);
  if (at < 0) return Fail(base::PathError("seek", path_, errno));
  return static_cast<uint64_t>(at);
}

Result<void> File::WriteAll(std::string_view bytes) {
  if (!IsOpen()) return Fail(base::PathError("write", path_, EBADF));
  return posix::WriteAll(handle_->fd.get(), bytes, path_);
}

Result<void> File::Sync() {
  if (!IsOpen() || ::fsync(handle_->fd.get()) != 0) {
    return Fail(base::PathError("sync", path_, IsOpen() ? errno : EBADF));
  }
  return {};
}

Result<void> File::SetPermissions(unsigned mode) {
  if (!IsOpen() || ::fchmod(handle_->fd.get(), static_cast<mode_t>(mode)) != 0) {
    return Fail(base::PathError("chmod", path_, IsOpen() ? errno : EBADF));
  }
  return {};
}

Result<void> File::Close() {
  if (handle_ == nullptr) return {};
  return handle_->fd.Close(path_);
}

Result<MappedFile> MappedFile::Map(const File& file) {
  const int fd = file.IsOpen() ? file.NativeHandle().fd.get() : -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(base::PathError("read", file.Path(), errno));
  if (S_ISDIR(st.st_mode)) return Fail(base::PathError("read", file.Path(), EISDIR));
  if (st.st_size <= 0) return MappedFile();
  const auto size = static_cast<size_t>(st.st_size);
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return Fail(base::PathError("read", file.Path(), errno));
  return MappedFile(static_cast<const char*>(p), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

void DiscardMappedPages(const char* p, size_t n) {
  if (n == 0) return;
  static const auto kPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const uintptr_t last = (begin + n) & ~(kPage - 1);
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Fail(base::PathError("open", path, errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return Fail(base::PathError("readdirent", path, err));
      return names;
    }
    const std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

Result<std::string> ReadLink(const std::string& path) {
  // readlink does not say when the buffer was too small, so grow until the result fits.
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Fail(base::PathError("readlink", path, errno));
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return Fail(base::PathError("realpath", path, errno));
  return std::string(real.get());
}

Result<void> MakeDir(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    return Fail(base::PathError("mkdir", path, errno));
  }
  return {};
}

Result<void> RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Fail(base::PathError("remove", path, errno));
  return {};
}

Result<void> RemoveEmptyDir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return Fail(base::PathError("remove", path, errno));
  return {};
}

Result<void> RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Fail(base::PathError("remove", path, ec.value()));
  return {};
}

Result<void> Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Fail(base::PathError("rename", from, errno));
  return {};
}

Result<void> SetPermissions(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    return Fail(base::PathError("chmod", path, errno));
  }
  return {};
}

bool CanCreateIn(const std::string& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

void SyncDir(const std::string& path) {
  posix::UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

Result<std::string> WorkingDir() {
  std::string buf(PATH_MAX, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Fail(base::SystemError("getwd", errno));
    buf.resize(buf.size() * 2);
  }
  buf.resize(buf.find('\0'));
  return buf;
}

namespace {

// The process's file creation mask. Linux tells it in /proc (since 4.7); elsewhere it can only
// be read by setting it, which this does once, before it is first needed.
unsigned creationMask() {
  if (auto status = File::OpenForReading("/proc/self/status")) {
    std::string text(8192, '\0');
    if (auto n = status->Read(text.data(), text.size())) {
      text.resize(*n);
      if (const size_t at = text.find("\nUmask:\t"); at != std::string::npos) {
        return static_cast<unsigned>(std::strtoul(text.c_str() + at + 8, nullptr, 8)) & 0777;
      }
    }
  }
  const mode_t old = ::umask(022);
  ::umask(old);
  return static_cast<unsigned>(old);
}

}  // namespace

unsigned CreatedMode(unsigned mode) {
  static const unsigned kMask = creationMask();
  return mode & ~kMask & 07777;
}

}  // namespace quelora::platform
