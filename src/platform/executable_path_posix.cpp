#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/path_error.hpp"
#include "platform/executable_path.hpp"

namespace quelora::platform {

Result<std::string> ExecutablePath() {
  // readlink does not say when the buffer was too small, so grow until the result fits.
  std::vector<char> buf(512);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) {
      return Fail(base::PathError("readlink", "/proc/self/exe", errno));
    }
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace quelora::platform
