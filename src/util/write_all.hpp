#pragma once
// Writing a whole buffer to a descriptor. Header-only, like PathError, so that code built
// without the rest of util (the ELF fuzz target) writes the same way.

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/error.hpp"
#include "base/path_error.hpp"

namespace quelora::util {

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

}  // namespace quelora::util
