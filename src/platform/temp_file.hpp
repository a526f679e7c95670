#pragma once
// Temporary files with unique names, created the way mkstemp does (exclusive create, mode 0600).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "platform/file.hpp"

namespace quelora::platform {

// The system's directory for temporary files: $TMPDIR when set and non-empty, else /tmp; on
// Windows TMP, TEMP, USERPROFILE (the first set and non-empty), else the Windows folder's Temp.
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

  const std::string& Path() const { return file_.Path(); }
  bool IsOpen() const { return file_.IsOpen(); }
  // The open file itself, for what Write and Close do not cover.
  File& Open() { return file_; }

  // Writes all of `data` at the current position.
  Result<void> Write(std::span<const std::uint8_t> data);
  // Closes the file; the file is closed afterwards even when this reports an error.
  Result<void> Close();

 private:
  explicit TempFile(File file) : file_(std::move(file)) {}
  File file_;
};

}  // namespace quelora::platform
