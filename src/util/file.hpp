#pragma once
// Small file-system operations shared by the configuration, symbol-file, collection and
// bundle code.

#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "base/path_error.hpp"  // PathError, used with these operations

namespace quelora::util {

// True when `path` exists (following symbolic links) and is not a directory.
bool FileExists(const std::string& path);
// True when `path` exists (following symbolic links) and is a directory.
bool DirExists(const std::string& path);
// Whether `path` is a directory this process may create files in.
bool IsWritableDir(const std::string& path);

// The whole content of the regular file at `path` (symbolic links followed), at most
// `max_bytes` of it. Anything else (a FIFO, a device, a directory) is refused without
// waiting on it, as is a file that holds more than `max_bytes`. Errors read
// "open <path>: <reason>", "read <path>: not a regular file",
// "read <path>: file is larger than <max_bytes> bytes" or "read <path>: <reason>".
// Opens `path` as a binary input stream; refuses, without waiting on it, anything but a
// regular file ("read <path>: is a directory", "read <path>: not a regular file"). The stream
// closes when the pointer goes.
Result<std::unique_ptr<std::istream>> OpenFileForReading(const std::string& path);

Result<std::string> ReadWholeFile(const std::string& path, size_t max_bytes);

// True when `path` (links followed) is neither a regular file nor a directory: a FIFO, a
// device, a socket. Reading one may wait forever or never end.
bool IsSpecialFile(const std::string& path);

// An absolute path is returned unchanged; a relative one is resolved against the directory
// that holds the running executable (not the working directory) and cleaned.
Result<std::string> ResolveBesideExecutable(const std::string& path);

// Copies `src` over `dst` (created with 0666 or truncated; its directory must exist), synced to
// disk before returning. A `src` that is not a regular file is refused as OpenFileForReading
// refuses it, before `dst` is touched; a copy that fails once `dst` was opened removes it. All
// copies of the process run one at a time under one lock. When `dst` already exists, `on_replace`
// is called with it (under the lock) before it is replaced.
Result<void> CopyFile(const std::string& src, const std::string& dst,
                      const std::function<void(const std::string&)>& on_replace = {});

// Creates the directory `path` with permission bits `mode` and any missing parents with
// `parent_mode` (both less the umask). An existing directory is fine; anything else in the
// way is an error ("mkdir <dir>: not a directory").
Result<void> MakeDirAll(const std::string& path, unsigned mode = 0777);
Result<void> MakeDirAll(const std::string& path, unsigned mode, unsigned parent_mode);

// Removes the directory tree at `path` if it is a directory; anything else is left alone.
Result<void> RemoveDirIfExists(const std::string& path);
// Removes the file at `path` if it is a non-directory; anything else is left alone.
Result<void> RemoveFileIfExists(const std::string& path);

}  // namespace quelora::util
