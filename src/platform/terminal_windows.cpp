// The console of Windows: whether a stream is one, standard error written whole, and raw key
// input for prompts (the console's virtual-terminal input gives the same bytes a POSIX
// terminal sends, which KeyDecoder reads).
#include <io.h>
#include <windows.h>

#include <deque>

#include "platform/terminal.hpp"
#include "platform/wide_windows.hpp"

namespace quelora::platform {
namespace {

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

void appendUtf8(std::deque<int>& out, char32_t cp) {
  std::wstring one;
  if (cp >= 0x10000) {
    one += static_cast<wchar_t>(0xd800 + ((cp - 0x10000) >> 10));
    one += static_cast<wchar_t>(0xdc00 + ((cp - 0x10000) & 0x3ff));
  } else {
    one += static_cast<wchar_t>(cp);
  }
  for (char c : windows::Narrow(one)) out.push_back(static_cast<unsigned char>(c));
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
  const int fd = stream != nullptr ? ::_fileno(stream) : -1;
  if (fd < 0) return false;
  // _isatty is also true for the NUL device; a console answers GetConsoleMode.
  return isConsole(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

void WriteToStandardError(std::string_view bytes) {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  if (isConsole(h)) {
    // As UTF-16, which every console shows whatever its code page.
    const std::wstring wide = windows::Widen(bytes);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
      DWORD wrote = 0;
      if (!::WriteConsoleW(h, rest.data(), static_cast<DWORD>(rest.size()), &wrote, nullptr) ||
          wrote == 0) {
        return;
      }
      rest.remove_prefix(wrote);
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD wrote = 0;
    if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr)) return;
    bytes.remove_prefix(wrote);
  }
}

struct Terminal::Impl {
  windows::UniqueHandle in;
  windows::UniqueHandle out;
  DWORD saved_in_mode = 0;
  DWORD saved_out_mode = 0;
  std::deque<int> pending;  // bytes of keys read but not yet taken
  wchar_t high_surrogate = 0;
};

namespace {
bool g_in_use = false;
}  // namespace

Result<std::unique_ptr<Terminal>> Terminal::Open() {
  if (g_in_use) return Fail("the terminal is already in use");
  auto impl = std::make_unique<Impl>();
  // The console itself, also when standard input or output are redirected.
  impl->in.reset(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr));
  impl->out.reset(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
  if (!isConsole(impl->in.get()) || !isConsole(impl->out.get())) {
    return Fail("no terminal for interactive input");
  }
  ::GetConsoleMode(impl->in.get(), &impl->saved_in_mode);
  ::GetConsoleMode(impl->out.get(), &impl->saved_out_mode);
  // Keys one at a time, no echo, Ctrl-C as a key; arrows as escape sequences.
  DWORD in_mode = impl->saved_in_mode;
  in_mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  in_mode |= ENABLE_VIRTUAL_TERMINAL_INPUT;
  if (!::SetConsoleMode(impl->in.get(), in_mode)) {
    return Fail(windows::SystemErrorOf("cannot set the terminal mode", ::GetLastError()));
  }
  ::SetConsoleMode(impl->out.get(), impl->saved_out_mode | ENABLE_PROCESSED_OUTPUT |
                                        ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  g_in_use = true;
  return std::unique_ptr<Terminal>(new Terminal(std::move(impl)));
}

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Terminal::~Terminal() {
  ::SetConsoleMode(impl_->in.get(), impl_->saved_in_mode);
  ::SetConsoleMode(impl_->out.get(), impl_->saved_out_mode);
  g_in_use = false;
}

int Terminal::ReadByte(int timeout_ms) {
  const ULONGLONG deadline =
      timeout_ms >= 0 ? ::GetTickCount64() + static_cast<ULONGLONG>(timeout_ms) : 0;
  while (impl_->pending.empty()) {
    DWORD wait = INFINITE;
    if (timeout_ms >= 0) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= deadline) return kNoByte;
      wait = static_cast<DWORD>(deadline - now);
    }
    const DWORD r = ::WaitForSingleObject(impl_->in.get(), wait);
    if (r == WAIT_TIMEOUT) return kNoByte;
    if (r != WAIT_OBJECT_0) return kEndOfInput;
    INPUT_RECORD records[16];
    DWORD n = 0;
    if (!::ReadConsoleInputW(impl_->in.get(), records, 16, &n)) return kEndOfInput;
    for (DWORD i = 0; i < n; ++i) {
      // Key presses that give a character; focus, mouse and key releases give none.
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      if (!key.bKeyDown || key.uChar.UnicodeChar == 0) continue;
      const wchar_t c = key.uChar.UnicodeChar;
      for (WORD k = 0; k < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++k) {
        if (c >= 0xd800 && c <= 0xdbff) {
          impl_->high_surrogate = c;
        } else if (c >= 0xdc00 && c <= 0xdfff && impl_->high_surrogate != 0) {
          appendUtf8(impl_->pending,
                     0x10000 + ((static_cast<char32_t>(impl_->high_surrogate) - 0xd800) << 10) +
                         (c - 0xdc00));
          impl_->high_surrogate = 0;
        } else {
          appendUtf8(impl_->pending, c);
        }
      }
    }
  }
  const int b = impl_->pending.front();
  impl_->pending.pop_front();
  return b;
}

void Terminal::Write(std::string_view text) {
  // A console that went away only loses the question; the answer then ends the prompt.
  const std::wstring wide = windows::Widen(text);
  std::wstring_view rest(wide);
  while (!rest.empty()) {
    DWORD wrote = 0;
    if (!::WriteConsoleW(impl_->out.get(), rest.data(), static_cast<DWORD>(rest.size()), &wrote,
                         nullptr) ||
        wrote == 0) {
      return;
    }
    rest.remove_prefix(wrote);
  }
}

}  // namespace quelora::platform
