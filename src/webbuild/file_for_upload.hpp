#pragma once
// One file to upload to the service.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "base/error.hpp"

namespace quelora::webbuild {

struct FileForUpload {
  std::string Name{};    // file name sent to the service
  std::string Path{};    // local path
  int64_t Size = 0;      // bytes
  std::string JsName{};  // the JavaScript file a source map belongs to, or empty
  // Opens the file for reading; the stream is closed when the pointer goes.
  std::function<Result<std::unique_ptr<std::istream>>()> Open{};
};

// Opens the file at `path` for reading, as uploads read their files: the error is
// "open <path>: <reason>" when it cannot be opened, and "read <path>: Is a directory" for a
// directory (which opens, but has no bytes to send).
}  // namespace quelora::webbuild
