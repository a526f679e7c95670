#pragma once
// The POSIX side's owner of a file descriptor, shared by the *_posix.cpp files of this folder
// and by nothing else: above this folder files are platform::File.

#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "platform/file.hpp"

namespace quelora::platform::posix {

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
  void reset(int fd = -1);
  // Closes the descriptor; it is released even when close fails, so it is never closed twice.
  // The error is worded "close <path>: <reason>".
  Result<void> Close(std::string_view path);

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after short and interrupted writes. A failure is
// worded "write <path>: <reason>".
Result<void> WriteAll(int fd, std::string_view bytes, std::string_view path);

}  // namespace quelora::platform::posix

namespace quelora::platform {

struct File::Handle {
  posix::UniqueFd fd;
};

}  // namespace quelora::platform
