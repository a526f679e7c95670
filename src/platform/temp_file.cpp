#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace quelora::platform {
namespace {

std::string errnoText(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

std::string randomPart() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{[] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string out(10, '0');
  for (char& c : out) c = kAlphabet[pick(rng)];
  return out;
}

}  // namespace

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return "/tmp";
}

Result<TempFile> TempFile::Create(std::string_view dir, std::string_view pattern) {
  std::string base = dir.empty() ? TempDir() : std::string(dir);
  if (pattern.find('/') != std::string_view::npos) {
    return Fail("pattern contains path separator");
  }
  std::string prefix(pattern);
  std::string suffix;
  if (auto star = pattern.rfind('*'); star != std::string_view::npos) {
    prefix = std::string(pattern.substr(0, star));
    suffix = std::string(pattern.substr(star + 1));
  }
  if (!base.empty() && base.back() != '/') base += '/';
  // A clash with an existing name is retried with a new random part; anything else is final.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = base + prefix + randomPart() + suffix;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(std::move(path), fd);
    if (errno != EEXIST) return Fail(errnoText("open", base + prefix + "*" + suffix, errno));
  }
  return Fail("open " + base + prefix + "*" + suffix + ": no unused name found");
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> TempFile::Write(std::span<const std::uint8_t> data) {
  if (fd_ < 0) return Fail("write " + path_ + ": file already closed");
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errnoText("write", path_, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> TempFile::Close() {
  if (fd_ < 0) return Fail("close " + path_ + ": file already closed");
  int fd = std::exchange(fd_, -1);
  // The descriptor is released even when close reports an error, so it is never retried.
  if (::close(fd) != 0) return Fail(errnoText("close", path_, errno));
  return {};
}

Result<void> SetPermissions(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    return Fail(errnoText("chmod", path, errno));
  }
  return {};
}

Result<void> RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Fail(errnoText("remove", path, errno));
  return {};
}

}  // namespace quelora::platform
