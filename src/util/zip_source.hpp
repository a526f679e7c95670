#pragma once
// ZIP archives opened for reading through platform::File rather than by libzip itself, which
// opens a path with the C library's narrow functions: on Windows those take the ANSI code
// page, not UTF-8, and no long path.

#include <memory>
#include <string>

#include "base/error.hpp"

struct zip;

namespace quelora::util {

struct ZipArchiveCloser {
  void operator()(struct zip* za) const;
};
// An archive open for reading; discarded (nothing written) when it goes.
using ZipArchive = std::unique_ptr<struct zip, ZipArchiveCloser>;

// Opens the archive at `path`, refusing anything but a regular file without waiting on it.
// Errors: "open <path>: <reason>" from the file system, "open <path>: not a regular file", or
// "open <path>: <libzip's reason>" ("Not a zip archive").
Result<ZipArchive> OpenZipArchive(const std::string& path);

}  // namespace quelora::util
