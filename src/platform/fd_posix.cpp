// The POSIX side's descriptor owner and whole-buffer write.
#include "platform/fd_posix.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/path_error.hpp"

namespace quelora::platform {
namespace posix {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<void> UniqueFd::Close(std::string_view path) {
  if (fd_ < 0) return {};
  if (::close(release()) != 0) return Fail(base::PathError("close", path, errno));
  return {};
}

Result<void> WriteAll(int fd, std::string_view bytes, std::string_view path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(base::PathError("write", path, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace posix

}  // namespace quelora::platform
