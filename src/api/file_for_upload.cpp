#include "api/file_for_upload.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "base/path_error.hpp"

namespace quelora::api {

Result<std::unique_ptr<std::istream>> OpenFileForReading(const std::string& path) {
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!in->is_open()) return Fail(base::PathError("open", path, errno));
  // The stream is open, so the path names something readable; only a directory is refused.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Fail(base::PathError("read", path, EISDIR));
  }
  return std::unique_ptr<std::istream>(std::move(in));
}

}  // namespace quelora::api
