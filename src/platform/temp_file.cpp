#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "base/path_error.hpp"

namespace quelora::platform {
namespace {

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
  std::string folder = dir.empty() ? TempDir() : std::string(dir);
  if (pattern.find('/') != std::string_view::npos) {
    return Fail("pattern contains path separator");
  }
  std::string prefix(pattern);
  std::string suffix;
  if (auto star = pattern.rfind('*'); star != std::string_view::npos) {
    prefix = std::string(pattern.substr(0, star));
    suffix = std::string(pattern.substr(star + 1));
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // A clash with an existing name is retried with a new random part; anything else is final.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = folder + prefix + randomPart() + suffix;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(std::move(path), UniqueFd(fd));
    if (errno != EEXIST)
      return Fail(base::PathError("open", folder + prefix + "*" + suffix, errno));
  }
  return Fail("open " + folder + prefix + "*" + suffix + ": no unused name found");
}

Result<void> TempFile::Write(std::span<const std::uint8_t> data) {
  if (!fd_.valid()) return Fail("write " + path_ + ": file already closed");
  return WriteAll(fd_.get(), {reinterpret_cast<const char*>(data.data()), data.size()}, path_);
}

Result<void> TempFile::Close() {
  if (!fd_.valid()) return Fail("close " + path_ + ": file already closed");
  return fd_.Close(path_);
}

Result<void> SetPermissions(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    return Fail(base::PathError("chmod", path, errno));
  }
  return {};
}

Result<void> RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Fail(base::PathError("remove", path, errno));
  return {};
}

}  // namespace quelora::platform
