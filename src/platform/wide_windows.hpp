#pragma once
// The Windows side's shared pieces, for the *_windows.cpp files of this folder and nothing else:
// text between UTF-8 (everything above this folder) and UTF-16 (the wide API), paths as the
// wide API takes them (long ones with the \\?\ prefix), the wording of a failed call, and the
// owner of a handle.

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "platform/file.hpp"

namespace quelora::platform::windows {

// UTF-8 to UTF-16 and back. Invalid UTF-8 gives nothing (a path that cannot exist); unpaired
// surrogates from the system become U+FFFD.
bool Widen(std::string_view text, std::wstring& out);
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// `path` for the wide file API: both separators taken, and a path too long for the classic
// limit made absolute and given the \\?\ (or \\?\UNC\) prefix, which lifts the limit to
// 32,767 characters. False when the path is not valid UTF-8.
bool FilePath(std::string_view path, std::wstring& out);

// The errno value closest to a Win32 error code (EIO when none is close).
int ErrnoOf(DWORD code);
// "<op> <path>: <reason>" with the errno value of `code` as the error number; the reason is
// the C library's text for that value, or the system's own text when no errno value fits.
Error PathErrorOf(std::string_view op, std::string_view path, DWORD code);
Error SystemErrorOf(std::string_view what, DWORD code);

// Closes its handle on every way out.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) noexcept : h_(h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Seconds since 1970 (UTC) of a FILETIME.
int64_t UnixSeconds(const FILETIME& ft);

}  // namespace quelora::platform::windows

namespace quelora::platform {

struct File::Handle {
  windows::UniqueHandle handle;
  bool directory = false;  // opened as a folder: reads fail as they do on POSIX
};

}  // namespace quelora::platform
