#pragma once
// The one owner of a file descriptor, and the one way to write a whole buffer to one.
// Header-only, so that code built without the platform library (the ELF fuzz target) uses
// them too.

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/path_error.hpp"

namespace quelora::platform {

// Closes its descriptor on every way out. Close(path) reports a failed close; the
// destructor and reset() cannot, so use Close where a write-back error matters.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes the owned descriptor (its error is lost) and takes `fd`.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor; it is released even when close fails, so it is never closed twice.
  // The error is worded "close <path>: <reason>".
  Result<void> Close(std::string_view path) {
    if (fd_ < 0) return {};
    if (::close(release()) != 0) return Fail(base::PathError("close", path, errno));
    return {};
  }

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after short and interrupted writes. A failure is
// worded "write <path>: <reason>".
inline Result<void> WriteAll(int fd, std::string_view bytes, std::string_view path) {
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

}  // namespace quelora::platform
