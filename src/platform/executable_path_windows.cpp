#include <windows.h>

#include "platform/executable_path.hpp"
#include "platform/wide_windows.hpp"

namespace quelora::platform {

Result<std::string> ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Fail(windows::SystemErrorOf("GetModuleFileName", ::GetLastError()));
    // A name that did not fit is cut short, with the buffer full.
    if (n < buf.size()) {
      buf.resize(n);
      if (buf.starts_with(L"\\\\?\\UNC\\")) {
        buf = L"\\\\" + buf.substr(8);
      } else if (buf.starts_with(L"\\\\?\\")) {
        buf.erase(0, 4);
      }
      return windows::Narrow(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace quelora::platform
