#include <windows.h>

#include "platform/environment.hpp"
#include "platform/wide_windows.hpp"

namespace quelora::platform {

// Through the wide API: the narrow environment is in the ANSI code page, which cannot hold a
// user name such as 张三 on most systems.
std::optional<std::string> GetEnv(const std::string& name) {
  std::wstring wide_name;
  if (name.empty() || !windows::Widen(name, wide_name)) return std::nullopt;
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                              static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return windows::Narrow(value);
    }
    value.resize(n);
  }
}

}  // namespace quelora::platform
