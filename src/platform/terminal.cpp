#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/path_error.hpp"

namespace quelora::platform {
namespace {

// How long the rest of an escape sequence or of a UTF-8 character may lag behind its first
// byte; a lone Escape is recognised after this.
constexpr int kSequenceTimeoutMs = 50;

// The mode to put back if a terminating signal arrives while the terminal is raw. Only
// async-signal-safe calls touch it from the handler, and the handler reads the descriptor
// through a type that a signal may interrupt no write of.
volatile sig_atomic_t g_raw_fd = -1;
struct termios g_saved_mode;
constexpr int kRawModeSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
struct sigaction g_old_actions[std::size(kRawModeSignals)];

extern "C" void RestoreAndReraise(int sig) {
  if (g_raw_fd >= 0) ::tcsetattr(g_raw_fd, TCSANOW, &g_saved_mode);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

bool isContinuation(int b) { return b >= 0 && (b & 0xc0) == 0x80; }

}  // namespace

bool IsTerminal(std::FILE* stream) {
  const int fd = stream != nullptr ? ::fileno(stream) : -1;
  return fd >= 0 && ::isatty(fd) == 1;
}

int KeyDecoder::read(int timeout_ms) {
  if (pending_) {
    int b = *pending_;
    pending_.reset();
    return b;
  }
  return source_(timeout_ms);
}

Key KeyDecoder::Next() {
  int b = read(-1);
  while (b == kNoByte) b = read(-1);
  if (b == kEndOfInput) return {KeyType::Eof, ""};
  switch (b) {
    case 0x03:
      return {KeyType::Interrupt, ""};
    case 0x04:
      return {KeyType::Eof, ""};
    case '\r':
    case '\n':
      return {KeyType::Enter, ""};
    case 0x7f:
    case 0x08:
      return {KeyType::Backspace, ""};
    default:
      break;
  }
  if (b == 0x1b) {
    int c = read(kSequenceTimeoutMs);
    if (c < 0) return {KeyType::Escape, ""};
    if (c == '[' || c == 'O') {
      // CSI: parameter and intermediate bytes, then one final byte; SS3: one final byte.
      int f = read(kSequenceTimeoutMs);
      while (c == '[' && f >= 0x20 && f <= 0x3f) f = read(kSequenceTimeoutMs);
      switch (f) {
        case 'A':
          return {KeyType::Up, ""};
        case 'B':
          return {KeyType::Down, ""};
        case 'C':
          return {KeyType::Right, ""};
        case 'D':
          return {KeyType::Left, ""};
        default:
          return {KeyType::Other, ""};
      }
    }
    return {KeyType::Other, ""};  // Alt plus a key
  }
  if (b < 0x20) return {KeyType::Other, ""};
  if (b < 0x80) return {KeyType::Char, std::string(1, static_cast<char>(b))};

  const int len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  if (len == 0) return {KeyType::Other, ""};
  std::string text(1, static_cast<char>(b));
  uint32_t cp = static_cast<uint32_t>(b) & (0x7fu >> len);
  for (int i = 1; i < len; ++i) {
    int c = read(kSequenceTimeoutMs);
    if (!isContinuation(c)) {
      // Not part of this character: it starts the next key.
      if (c >= 0) pending_ = c;
      return {KeyType::Other, ""};
    }
    text += static_cast<char>(c);
    cp = (cp << 6) | (static_cast<uint32_t>(c) & 0x3f);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ||
      (cp >= 0x80 && cp < 0xa0)) {
    return {KeyType::Other, ""};
  }
  return {KeyType::Char, text};
}

Result<std::unique_ptr<Terminal>> Terminal::Open() {
  if (g_raw_fd >= 0) return Fail("the terminal is already in use");
  int in = -1, out = -1;
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.valid() && ::isatty(tty.get())) {
    in = out = tty.get();
  } else {
    tty.reset();
    if (!::isatty(STDIN_FILENO)) return Fail("no terminal for interactive input");
    in = STDIN_FILENO;
    // Questions go where the answers are typed, not into redirected output.
    int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) {
      out = STDIN_FILENO;
    } else if (::isatty(STDERR_FILENO)) {
      out = STDERR_FILENO;
    } else if (::isatty(STDOUT_FILENO)) {
      out = STDOUT_FILENO;
    } else {
      return Fail("no terminal for interactive input");
    }
  }

  struct termios saved {};
  if (::tcgetattr(in, &saved) != 0) {
    return Fail(base::SystemError("cannot read the terminal mode", errno));
  }
  struct termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  g_saved_mode = saved;
  g_raw_fd = in;
  struct sigaction sa {};
  sa.sa_handler = RestoreAndReraise;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < std::size(kRawModeSignals); ++i)
    ::sigaction(kRawModeSignals[i], &sa, &g_old_actions[i]);
  // TCSANOW keeps anything typed ahead of the question.
  if (::tcsetattr(in, TCSANOW, &raw) != 0) {
    int err = errno;
    for (size_t i = 0; i < std::size(kRawModeSignals); ++i)
      ::sigaction(kRawModeSignals[i], &g_old_actions[i], nullptr);
    g_raw_fd = -1;
    return Fail(base::SystemError("cannot set the terminal mode", err));
  }
  return std::unique_ptr<Terminal>(new Terminal(in, out, std::move(tty)));
}

Terminal::~Terminal() {
  ::tcsetattr(in_, TCSANOW, &g_saved_mode);
  for (size_t i = 0; i < std::size(kRawModeSignals); ++i)
    ::sigaction(kRawModeSignals[i], &g_old_actions[i], nullptr);
  g_raw_fd = -1;
}

int Terminal::ReadByte(int timeout_ms) {
  for (;;) {
    if (timeout_ms >= 0) {
      struct pollfd p {
        in_, POLLIN, 0
      };
      int r = ::poll(&p, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return kNoByte;
      if (r < 0) return kEndOfInput;
    }
    unsigned char b;
    ssize_t n = ::read(in_, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    return kEndOfInput;
  }
}

void Terminal::Write(std::string_view text) {
  // A terminal that went away only loses the question; the answer then ends the prompt.
  (void)WriteAll(out_, text, "/dev/tty");
}

}  // namespace quelora::platform
