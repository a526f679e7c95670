// Text, paths and errors of the Windows side.
#include "platform/wide_windows.hpp"

#include <cerrno>
#include <vector>

#include "base/path_error.hpp"

namespace quelora::platform::windows {
namespace {

// CreateDirectoryW's limit (MAX_PATH less room for an 8.3 name): below it every call accepts a
// path as it is.
constexpr size_t kClassicLimit = 247;

std::string systemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = Narrow(std::wstring_view(buffer, n));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  if (text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace

bool Widen(std::string_view text, std::wstring& out) {
  out.clear();
  if (text.empty()) return true;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n);
  return true;
}

std::wstring Widen(std::string_view text) {
  std::wstring out;
  if (!Widen(text, out)) {
    // Invalid bytes as U+FFFD, for texts that are not paths.
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    if (n > 0) {
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    }
  }
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
  }
  return out;
}

bool FilePath(std::string_view path, std::wstring& out) {
  if (!Widen(path, out)) return false;
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  if (out.size() <= kClassicLimit || out.starts_with(L"\\\\?\\") || out.starts_with(L"\\\\.\\")) {
    return true;
  }
  // The prefix turns off the system's own cleaning ("..", ".", "/"), so the full path is made
  // first; GetFullPathNameW itself has no length limit.
  const DWORD n = ::GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  if (n == 0) return true;
  std::wstring full(n, L'\0');
  const DWORD m = ::GetFullPathNameW(out.c_str(), n, full.data(), nullptr);
  if (m == 0 || m >= n) return true;
  full.resize(m);
  if (full.starts_with(L"\\\\")) {
    out = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    out = L"\\\\?\\" + full;
  }
  return true;
}

int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_UNICODE_TRANSLATION:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_BUSY:
      return EBUSY;
    default:
      return EIO;
  }
}

Error PathErrorOf(std::string_view op, std::string_view path, DWORD code) {
  const int number = ErrnoOf(code);
  if (number != EIO) return base::PathError(op, path, number);
  std::string msg;
  msg.append(op).append(" ").append(path).append(": ").append(systemText(code));
  return Error(std::move(msg), base::SystemErrorNumber{number});
}

Error SystemErrorOf(std::string_view what, DWORD code) {
  const int number = ErrnoOf(code);
  if (number != EIO) return base::SystemError(what, number);
  std::string msg;
  msg.append(what).append(": ").append(systemText(code));
  return Error(std::move(msg), base::SystemErrorNumber{number});
}

int64_t UnixSeconds(const FILETIME& ft) {
  // 100-nanosecond intervals since 1601.
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr int64_t kEpochDifference = 11644473600LL;
  return static_cast<int64_t>(ticks / 10000000ULL) - kEpochDifference;
}

}  // namespace quelora::platform::windows
