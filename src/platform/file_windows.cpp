// Files and folders on Windows, through the wide (UTF-16) API so that any name works, and with
// long paths (wide_windows.cpp adds their prefix). Every file is opened with all three sharing
// modes, so that, as on POSIX, an open file may still be renamed or removed by others.
#include <windows.h>
#include <winioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/path_error.hpp"
#include "platform/file.hpp"
#include "platform/wide_windows.hpp"

namespace quelora::platform {
namespace {

using windows::FilePath;
using windows::PathErrorOf;
using windows::UniqueHandle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows keeps no permission bits: what a POSIX system would give a folder, a program, a file
// (read-only when the attribute says so).
uint32_t permissionsOf(DWORD attributes, bool directory) {
  if (directory) return 0755;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
}

bool isLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

Result<FileInfo> infoOfHandle(HANDLE h, std::string_view op, std::string_view path,
                              bool link_stat) {
  BY_HANDLE_FILE_INFORMATION bhfi{};
  const DWORD type = ::GetFileType(h);
  FileInfo info;
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    info.type = FileType::Other;
    return info;
  }
  if (!::GetFileInformationByHandle(h, &bhfi)) return Fail(PathErrorOf(op, path, ::GetLastError()));
  const bool directory = (bhfi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.type = directory ? FileType::Directory : FileType::Regular;
  if (link_stat && (bhfi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
        isLinkTag(tag.ReparseTag)) {
      info.type = FileType::Link;
    }
  }
  info.size = directory ? 0 : (static_cast<uint64_t>(bhfi.nFileSizeHigh) << 32) | bhfi.nFileSizeLow;
  info.permissions = permissionsOf(bhfi.dwFileAttributes, directory);
  info.mtime = windows::UnixSeconds(bhfi.ftLastWriteTime);
  info.device = bhfi.dwVolumeSerialNumber;
  info.inode = (static_cast<uint64_t>(bhfi.nFileIndexHigh) << 32) | bhfi.nFileIndexLow;
  return info;
}

Result<FileInfo> statPath(const std::string& path, std::string_view op, bool follow) {
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError(op, path, ENOENT));
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // folders open too
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  UniqueHandle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, flags, nullptr));
  if (!h.valid()) {
    const DWORD err = ::GetLastError();
    // A file held open without sharing (a paging file, a running service's log) still has
    // attributes the folder listing gives.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (err == ERROR_SHARING_VIOLATION &&
        ::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
      FileInfo info;
      const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      info.type = directory ? FileType::Directory : FileType::Regular;
      info.size =
          directory ? 0 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      info.permissions = permissionsOf(data.dwFileAttributes, directory);
      info.mtime = windows::UnixSeconds(data.ftLastWriteTime);
      return info;
    }
    return Fail(PathErrorOf(op, path, err));
  }
  return infoOfHandle(h.get(), op, path, !follow);
}

Result<UniqueHandle> openHandle(const std::string& path, DWORD access, DWORD disposition,
                                DWORD flags) {
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError("open", path, ENOENT));
  UniqueHandle h(::CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition,
                               flags | FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return Fail(PathErrorOf("open", path, ::GetLastError()));
  return h;
}

}  // namespace

Result<FileInfo> Stat(const std::string& path) { return statPath(path, "stat", true); }

Result<FileInfo> LinkStat(const std::string& path) { return statPath(path, "lstat", false); }

File::File() = default;
File::File(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}
File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;
File::~File() = default;

bool File::IsOpen() const { return handle_ != nullptr && handle_->handle.valid(); }

Result<File> File::OpenForReading(const std::string& path) {
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError("open", path, ENOENT));
  // Folders open as on POSIX (reading one then fails); a pipe or device opens at once.
  UniqueHandle h(::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return Fail(PathErrorOf("open", path, ::GetLastError()));
  BY_HANDLE_FILE_INFORMATION bhfi{};
  const bool directory = ::GetFileType(h.get()) == FILE_TYPE_DISK &&
                         ::GetFileInformationByHandle(h.get(), &bhfi) &&
                         (bhfi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return File(path, std::make_unique<Handle>(Handle{std::move(h), directory}));
}

Result<File> File::Create(const std::string& path, CreateMode how, unsigned /*mode*/) {
  DWORD disposition = CREATE_ALWAYS;
  DWORD flags = 0;
  switch (how) {
    case CreateMode::Truncate:
      break;
    case CreateMode::Exclusive:
      disposition = CREATE_NEW;
      break;
    case CreateMode::Replace:
      // A link at the path is refused, as O_NOFOLLOW does, rather than written through.
      if (auto st = LinkStat(path); st && st->IsLink()) {
        return Fail(base::PathError("open", path, ELOOP));
      }
      flags = FILE_FLAG_OPEN_REPARSE_POINT;
      break;
  }
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError("open", path, ENOENT));
  UniqueHandle h(::CreateFileW(wide.c_str(), GENERIC_WRITE | GENERIC_READ, kShareAll, nullptr,
                               disposition, flags | FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid() && how != CreateMode::Exclusive && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // CREATE_ALWAYS refuses an existing hidden or system file; truncating it is what POSIX does.
    h.reset(::CreateFileW(wide.c_str(), GENERIC_WRITE | GENERIC_READ, kShareAll, nullptr,
                          TRUNCATE_EXISTING, flags, nullptr));
    if (!h.valid()) ::SetLastError(ERROR_ACCESS_DENIED);
  }
  if (!h.valid()) return Fail(PathErrorOf("open", path, ::GetLastError()));
  return File(path, std::make_unique<Handle>(Handle{std::move(h), false}));
}

Result<File> File::OpenForAppending(const std::string& path) {
  auto h = openHandle(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_EXISTING, 0);
  if (!h) return std::unexpected(h.error());
  return File(path, std::make_unique<Handle>(Handle{std::move(*h), false}));
}

Result<FileInfo> File::Info() const {
  if (!IsOpen()) return Fail(base::PathError("stat", path_, EBADF));
  return infoOfHandle(handle_->handle.get(), "stat", path_, false);
}

Result<size_t> File::Read(void* buffer, size_t size) {
  if (!IsOpen()) return Fail(base::PathError("read", path_, EBADF));
  if (handle_->directory) return Fail(base::PathError("read", path_, EISDIR));
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!::ReadFile(handle_->handle.get(), buffer, want, &got, nullptr)) {
    const DWORD err = ::GetLastError();
    // The other end of a pipe closed: its end of file.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};
    return Fail(PathErrorOf("read", path_, err));
  }
  return static_cast<size_t>(got);
}

Result<uint64_t> File::Seek(int64_t offset, From from) {
  if (!IsOpen()) return Fail(base::PathError("seek", path_, EBADF));
  const DWORD method = from == From::Start     ? FILE_BEGIN
                       : from == From::Current ? FILE_CURRENT
                                               : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER at{};
  if (!::SetFilePointerEx(handle_->handle.get(), distance, &at, method)) {
    return Fail(PathErrorOf("seek", path_, ::GetLastError()));
  }
  return static_cast<uint64_t>(at.QuadPart);
}

Result<void> File::WriteAll(std::string_view bytes) {
  if (!IsOpen()) return Fail(base::PathError("write", path_, EBADF));
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(handle_->handle.get(), bytes.data(), chunk, &wrote, nullptr)) {
      return Fail(PathErrorOf("write", path_, ::GetLastError()));
    }
    bytes.remove_prefix(wrote);
  }
  return {};
}

Result<void> File::Sync() {
  if (!IsOpen()) return Fail(base::PathError("sync", path_, EBADF));
  if (!::FlushFileBuffers(handle_->handle.get())) {
    return Fail(PathErrorOf("sync", path_, ::GetLastError()));
  }
  return {};
}

// Windows keeps no permission bits; what an ACL allows is not changed behind the user's back.
Result<void> File::SetPermissions(unsigned /*mode*/) {
  if (!IsOpen()) return Fail(base::PathError("chmod", path_, EBADF));
  return {};
}

Result<void> File::Close() {
  if (handle_ == nullptr || !handle_->handle.valid()) return {};
  if (!::CloseHandle(handle_->handle.release())) {
    return Fail(PathErrorOf("close", path_, ::GetLastError()));
  }
  return {};
}

Result<MappedFile> MappedFile::Map(const File& file) {
  if (!file.IsOpen()) return Fail(base::PathError("read", file.Path(), EBADF));
  if (file.NativeHandle().directory) return Fail(base::PathError("read", file.Path(), EISDIR));
  HANDLE h = file.NativeHandle().handle.get();
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) return Fail(PathErrorOf("read", file.Path(), ::GetLastError()));
  if (size.QuadPart <= 0) return MappedFile();
  UniqueHandle mapping(::CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (mapping.get() == nullptr) {
    mapping.release();
    return Fail(PathErrorOf("read", file.Path(), ::GetLastError()));
  }
  void* p = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (p == nullptr) return Fail(PathErrorOf("read", file.Path(), ::GetLastError()));
  // The view keeps the mapping alive; its handle is not needed any more.
  return MappedFile(static_cast<const char*>(p), static_cast<size_t>(size.QuadPart));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::UnmapViewOfFile(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
}

// The pages of a read-only view are clean and backed by the file: Windows trims them from the
// working set by itself when memory is short, so there is nothing to tell it.
void DiscardMappedPages(const char* /*p*/, size_t /*n*/) {}

Result<std::vector<std::string>> ListDir(const std::string& path) {
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError("open", path, ENOENT));
  if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
  wide += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    // Only the root of a drive lists no "." and "..": empty, it finds nothing at all.
    if (err == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    // FindFirstFile of a file says "invalid name": opendir says "not a directory".
    if (err == ERROR_INVALID_NAME || err == ERROR_PATH_NOT_FOUND || err == ERROR_DIRECTORY) {
      if (auto st = Stat(path); st && !st->IsDir()) err = ERROR_DIRECTORY;
    }
    return Fail(PathErrorOf("open", path, err));
  }
  std::vector<std::string> names;
  for (;;) {
    const std::wstring_view name(data.cFileName);
    if (name != L"." && name != L"..") names.push_back(windows::Narrow(name));
    if (!::FindNextFileW(find, &data)) {
      const DWORD err = ::GetLastError();
      ::FindClose(find);
      if (err != ERROR_NO_MORE_FILES) return Fail(PathErrorOf("readdirent", path, err));
      return names;
    }
  }
}

namespace {

// What FSCTL_GET_REPARSE_POINT gives for a symbolic link or a junction.
struct ReparseData {
  ULONG tag;
  USHORT length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
  // Then, for a symbolic link, ULONG flags; then the path buffer.
};

}  // namespace

Result<std::string> ReadLink(const std::string& path) {
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError("readlink", path, ENOENT));
  UniqueHandle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return Fail(PathErrorOf("readlink", path, ::GetLastError()));
  alignas(8) char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &got,
                         nullptr)) {
    const DWORD err = ::GetLastError();
    return Fail(err == ERROR_NOT_A_REPARSE_POINT ? base::PathError("readlink", path, EINVAL)
                                                 : PathErrorOf("readlink", path, err));
  }
  ReparseData head{};
  if (got < sizeof head) return Fail(base::PathError("readlink", path, EINVAL));
  std::memcpy(&head, buffer, sizeof head);
  size_t names_at = sizeof head;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    names_at += sizeof(ULONG);
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return Fail(base::PathError("readlink", path, EINVAL));
  }
  // The name meant for people, without the \??\ of the name the system uses.
  size_t offset = head.print_offset, length = head.print_length;
  if (length == 0) offset = head.substitute_offset, length = head.substitute_length;
  if (names_at + offset + length > got) return Fail(base::PathError("readlink", path, EINVAL));
  std::wstring target(length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buffer + names_at + offset, length);
  if (target.starts_with(L"\\??\\")) target.erase(0, 4);
  return windows::Narrow(target);
}

// The longest path the wide API takes (with the \\?\ prefix).
constexpr size_t kLongestPath = 32767;

Result<std::string> RealPath(const std::string& path) {
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError("realpath", path, ENOENT));
  UniqueHandle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return Fail(PathErrorOf("realpath", path, ::GetLastError()));
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_MORE_DATA && err != ERROR_INSUFFICIENT_BUFFER) {
        return Fail(PathErrorOf("realpath", path, err));
      }
      // Wine answers any name past MAX_PATH so, whatever the buffer: the full path of the
      // name as given is the answer then (no link on the way resolved).
      if (out.size() > kLongestPath) {
        const DWORD m = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        out.assign(m, L'\0');
        if (m == 0 || ::GetFullPathNameW(wide.c_str(), m, out.data(), nullptr) >= m) {
          return Fail(PathErrorOf("realpath", path, err));
        }
        out.resize(m - 1);
        break;
      }
      out.resize(out.size() * 2);
      continue;
    }
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n + 1);
  }
  if (out.starts_with(L"\\\\?\\UNC\\")) {
    out = L"\\\\" + out.substr(8);
  } else if (out.starts_with(L"\\\\?\\")) {
    out.erase(0, 4);
  }
  return windows::Narrow(out);
}

Result<void> MakeDir(const std::string& path, unsigned /*mode*/) {
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError("mkdir", path, ENOENT));
  if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
    return Fail(PathErrorOf("mkdir", path, ::GetLastError()));
  }
  return {};
}

namespace {

// Removes one entry that is not a folder's contents: a file, or a link to a folder (a
// directory symbolic link or junction, which goes without what it points to). A read-only
// file is made writable first, as POSIX lets its folder's owner remove it.
bool removeEntry(const std::wstring& wide, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ::RemoveDirectoryW(wide.c_str()) != 0;
  if (::DeleteFileW(wide.c_str())) return true;
  if (::GetLastError() == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (::DeleteFileW(wide.c_str())) return true;
    ::SetLastError(ERROR_ACCESS_DENIED);
  }
  return false;
}

DWORD removeTree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  const std::wstring pattern = dir + L"\\*";
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find != INVALID_HANDLE_VALUE) {
    DWORD failure = 0;
    do {
      const std::wstring_view name(data.cFileName);
      if (name == L"." || name == L"..") continue;
      const std::wstring child = dir + L"\\" + std::wstring(name);
      const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                          (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
      if (folder) {
        if (DWORD err = removeTree(child); err != 0 && failure == 0) failure = err;
      } else if (!removeEntry(child, data.dwFileAttributes) && failure == 0) {
        failure = ::GetLastError();
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    if (failure != 0) return failure;
  }
  return ::RemoveDirectoryW(dir.c_str()) ? 0 : ::GetLastError();
}

}  // namespace

Result<void> RemoveFile(const std::string& path) {
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError("remove", path, ENOENT));
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Fail(PathErrorOf("remove", path, ::GetLastError()));
  // unlink of a folder fails; a link to one is removed like a file.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return Fail(base::PathError("remove", path, EISDIR));
  }
  if (!removeEntry(wide, attributes)) return Fail(PathErrorOf("remove", path, ::GetLastError()));
  return {};
}

Result<void> RemoveEmptyDir(const std::string& path) {
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError("remove", path, ENOENT));
  if (!::RemoveDirectoryW(wide.c_str())) return Fail(PathErrorOf("remove", path, ::GetLastError()));
  return {};
}

Result<void> RemoveTree(const std::string& path) {
  std::wstring wide;
  if (!FilePath(path, wide)) return {};
  while (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    // Nothing there is nothing to remove, as with std::filesystem::remove_all.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return Fail(PathErrorOf("remove", path, err));
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (!folder) {
    if (!removeEntry(wide, attributes)) return Fail(PathErrorOf("remove", path, ::GetLastError()));
    return {};
  }
  if (const DWORD err = removeTree(wide); err != 0) return Fail(PathErrorOf("remove", path, err));
  return {};
}

Result<void> Rename(const std::string& from, const std::string& to) {
  std::wstring wide_from, wide_to;
  if (!FilePath(from, wide_from) || !FilePath(to, wide_to)) {
    return Fail(base::PathError("rename", from, ENOENT));
  }
  if (!::MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Fail(PathErrorOf("rename", from, ::GetLastError()));
  }
  return {};
}

Result<void> SetPermissions(const std::string& path, unsigned /*mode*/) {
  std::wstring wide;
  if (!FilePath(path, wide)) return Fail(base::PathError("chmod", path, ENOENT));
  if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Fail(PathErrorOf("chmod", path, ::GetLastError()));
  }
  return {};
}

bool CanCreateIn(const std::string& path) {
  // Only an attempt tells what the folder's access list allows this process.
  std::wstring wide;
  if (!FilePath(path, wide)) return false;
  if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
  wide += L".quelora-cli-probe-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
          std::to_wstring(::GetTickCount64());
  UniqueHandle h(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return h.valid();
}

// A folder cannot be flushed on Windows; NTFS journals the rename itself.
void SyncDir(const std::string& /*path*/) {}

Result<std::string> WorkingDir() {
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return Fail(windows::SystemErrorOf("getwd", ::GetLastError()));
  std::wstring dir(n, L'\0');
  const DWORD m = ::GetCurrentDirectoryW(n, dir.data());
  if (m == 0 || m >= n) return Fail(windows::SystemErrorOf("getwd", ::GetLastError()));
  dir.resize(m);
  if (dir.starts_with(L"\\\\?\\UNC\\")) {
    dir = L"\\\\" + dir.substr(8);
  } else if (dir.starts_with(L"\\\\?\\")) {
    dir.erase(0, 4);
  }
  return windows::Narrow(dir);
}

// What Stat then says of a file made with `mode`: Windows keeps no bits of its own.
unsigned CreatedMode(unsigned mode) { return (mode & 0200) != 0 ? 0644 : 0444; }

}  // namespace quelora::platform
