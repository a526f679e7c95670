// The terminal of a POSIX system: raw mode through termios, standard error unbuffered.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/path_error.hpp"
#include "platform/fd_posix.hpp"
#include "platform/terminal.hpp"

namespace quelora::platform {
namespace {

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

}  // namespace

struct Terminal::Impl {
  int in;
  int out;
  posix::UniqueFd owned;  // the opened /dev/tty, if that is what `in` is
};

bool IsTerminal(std::FILE* stream) {
  const int fd = stream != nullptr ? ::fileno(stream) : -1;
  return fd >= 0 && ::isatty(fd) == 1;
}

void WriteToStandardError(std::string_view bytes) {
  (void)posix::WriteAll(STDERR_FILENO, bytes, "standard error");
}

Result<std::unique_ptr<Terminal>> Terminal::Open() {
  if (g_raw_fd >= 0) return Fail("the terminal is already in use");
  int in = -1, out = -1;
  posix::UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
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
  return std::unique_ptr<Terminal>(
      new Terminal(std::make_unique<Impl>(Impl{in, out, std::move(tty)})));
}

Terminal::Terminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Terminal::~Terminal() {
  ::tcsetattr(impl_->in, TCSANOW, &g_saved_mode);
  for (size_t i = 0; i < std::size(kRawModeSignals); ++i)
    ::sigaction(kRawModeSignals[i], &g_old_actions[i], nullptr);
  g_raw_fd = -1;
}

int Terminal::ReadByte(int timeout_ms) {
  for (;;) {
    if (timeout_ms >= 0) {
      struct pollfd p {
        impl_->in, POLLIN, 0
      };
      int r = ::poll(&p, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return kNoByte;
      if (r < 0) return kEndOfInput;
    }
    unsigned char b;
    ssize_t n = ::read(impl_->in, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    return kEndOfInput;
  }
}

void Terminal::Write(std::string_view text) {
  // A terminal that went away only loses the question; the answer then ends the prompt.
  (void)posix::WriteAll(impl_->out, text, "/dev/tty");
}

}  // namespace quelora::platform
