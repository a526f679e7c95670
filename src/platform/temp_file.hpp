#pragma once
// Temporary files with unique names, created the way mkstemp does (exclusive create, mode 0600).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "platform/fd.hpp"

namespace quelora::platform {

// The system's directory for temporary files: $TMPDIR when set and non-empty, else /tmp.
// Read on every call so that a process (or a test) can redirect it.
std::string TempDir();

// An open temporary file. The destructor closes it if it is still open but never removes it:
// removal is the owner's decision, so that a failure to remove can be reported.
class TempFile {
 public:
  // Creates a new file in `dir` (TempDir() when empty). The last '*' of `pattern` is replaced
  // by a random string; without a '*' the random string is appended. `pattern` must not
  // contain a path separator.
  static Result<TempFile> Create(std::string_view dir, std::string_view pattern);

  TempFile(TempFile&& other) noexcept = default;
  TempFile& operator=(TempFile&& other) noexcept = default;

  const std::string& Path() const { return path_; }
  bool IsOpen() const { return fd_.valid(); }

  // Writes all of `data` at the current position.
  Result<void> Write(std::span<const std::uint8_t> data);
  // Closes the file; the file is closed afterwards even when this reports an error.
  Result<void> Close();

 private:
  TempFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::string path_;
  UniqueFd fd_;
};

// Sets the permission bits of `path` (for example 0755).
Result<void> SetPermissions(const std::string& path, unsigned mode);
// Removes the file at `path`.
Result<void> RemoveFile(const std::string& path);

}  // namespace quelora::platform
