#pragma once
// Files and folders as the operating system keeps them, behind one interface with a POSIX side
// (file_posix.cpp) and room for a Windows one. Everything above this folder reaches the file
// system through here: our own FileInfo instead of `struct stat`, File instead of descriptors.
//
// Failures are worded the one way of base/path_error.hpp ("open <path>: <reason>") and carry
// the system's error number (base::ErrorNumber, an errno value on every system), so that a
// caller can tell "exists" or "not found" from other failures and word its own message.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quelora::platform {

enum class FileType {
  Regular,
  Directory,
  Link,   // a symbolic link (only from LinkStat and the walk, which do not follow links)
  Other,  // a FIFO, a device, a socket: reading one may wait forever or never end
};

// What the system says of one file.
struct FileInfo {
  FileType type = FileType::Other;
  uint64_t size = 0;         // bytes (of a link: of its target text)
  uint32_t permissions = 0;  // the permission bits, 07777
  int64_t mtime = 0;         // last modification, seconds since 1970 (UTC)
  // The file's identity: two paths name the same file when both are equal.
  uint64_t device = 0;
  uint64_t inode = 0;

  bool IsDir() const { return type == FileType::Directory; }
  bool IsRegular() const { return type == FileType::Regular; }
  bool IsLink() const { return type == FileType::Link; }
  bool IsSpecial() const { return type == FileType::Other; }
  bool SameFileAs(const FileInfo& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The status of `path`, symbolic links followed ("stat <path>: <reason>").
Result<FileInfo> Stat(const std::string& path);
// The status of `path` itself, a link not followed ("lstat <path>: <reason>").
Result<FileInfo> LinkStat(const std::string& path);

// How File::Create treats what is already at the path.
enum class CreateMode {
  Truncate,   // create, or empty an existing file (a link at the path is followed)
  Exclusive,  // create a new file; anything at the path, a link included, is an error
  Replace,    // like Truncate, but a link at the path is an error instead of being followed
};

// An open file, closed on every way out. Move-only.
class File {
 public:
  // Opens `path` for reading without waiting: a FIFO or device opens at once (Info tells what
  // it is) instead of waiting for a writer. "open <path>: <reason>".
  static Result<File> OpenForReading(const std::string& path);
  // Creates `path` for writing with the permission bits `mode` (less the process's creation
  // mask). "open <path>: <reason>".
  static Result<File> Create(const std::string& path, CreateMode how, unsigned mode);
  // Opens an existing file for appending ("open <path>: <reason>").
  static Result<File> OpenForAppending(const std::string& path);

  File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const;
  const std::string& Path() const { return path_; }

  // The status of the open file ("stat <path>: <reason>").
  Result<FileInfo> Info() const;
  // Up to `size` bytes from the current position; 0 at the end. "read <path>: <reason>".
  Result<size_t> Read(void* buffer, size_t size);
  // Moves the position to `offset` from the start, the current position or the end; gives the
  // new position from the start ("seek <path>: <reason>").
  enum class From { Start, Current, End };
  Result<uint64_t> Seek(int64_t offset, From from);
  // All of `bytes`, going on after short and interrupted writes. "write <path>: <reason>".
  Result<void> WriteAll(std::string_view bytes);
  // The written bytes and the file's size reach the disk ("sync <path>: <reason>").
  Result<void> Sync();
  // Sets the permission bits ("chmod <path>: <reason>").
  Result<void> SetPermissions(unsigned mode);
  // Closes the file; it is closed afterwards even when this reports an error, which only a
  // write-back failure gives ("close <path>: <reason>"). Closing a closed file does nothing.
  Result<void> Close();

  // The system's handle, for the other files of this folder.
  struct Handle;
  Handle& NativeHandle() const { return *handle_; }

 private:
  File(std::string path, std::unique_ptr<Handle> handle);
  std::string path_;
  std::unique_ptr<Handle> handle_;
};

// A read-only view of a whole file's bytes, mapped into memory; unmapped when it goes.
class MappedFile {
 public:
  // Maps all of `file` (its current size): "read <path>: <reason>". An empty file gives an
  // empty view; a directory is "read <path>: is a directory".
  static Result<MappedFile> Map(const File& file);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view Bytes() const { return {data_, size_}; }

 private:
  MappedFile(const char* data, size_t size) : data_(data), size_(size) {}
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// Tells the system that the whole pages inside [p, p + n), which lie in a MappedFile's view,
// will not be read again, so it may drop them from memory (they are read back from the file
// if they are).
void DiscardMappedPages(const char* p, size_t n);

// The names in the folder `path`, "." and ".." left out, in the order the system gives them.
// "open <path>: <reason>" when it cannot be opened, "readdirent <path>: <reason>" when the
// listing breaks off.
Result<std::vector<std::string>> ListDir(const std::string& path);

// The text of the symbolic link at `path` ("readlink <path>: <reason>").
Result<std::string> ReadLink(const std::string& path);
// The absolute path of `path` with every link resolved ("realpath <path>: <reason>").
Result<std::string> RealPath(const std::string& path);

// Creates the folder `path` with the permission bits `mode` (less the creation mask); its
// parent must exist. An existing path is the error EEXIST. "mkdir <path>: <reason>".
Result<void> MakeDir(const std::string& path, unsigned mode);
// Removes the file or link at `path` ("remove <path>: <reason>").
Result<void> RemoveFile(const std::string& path);
// Removes the empty folder at `path` ("remove <path>: <reason>").
Result<void> RemoveEmptyDir(const std::string& path);
// Removes the folder `path` and everything below it, links not followed
// ("remove <path>: <reason>").
Result<void> RemoveTree(const std::string& path);
// Moves `from` to `to` in one step, replacing what is at `to` ("rename <from>: <reason>").
Result<void> Rename(const std::string& from, const std::string& to);
// Sets the permission bits of `path` ("chmod <path>: <reason>").
Result<void> SetPermissions(const std::string& path, unsigned mode);
// Whether this process may create files in the folder `path`.
bool CanCreateIn(const std::string& path);
// Makes a finished rename or creation inside the folder `path` durable; errors are ignored (a
// file system that cannot sync folders has nothing to lose).
void SyncDir(const std::string& path);

// The working directory, absolute ("getwd: <reason>").
Result<std::string> WorkingDir();
// The permission bits a file created with `mode` gets (the process's creation mask removed).
unsigned CreatedMode(unsigned mode);

}  // namespace quelora::platform
