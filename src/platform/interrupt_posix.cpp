#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/interrupt.hpp"

namespace quelora::platform {
namespace {

// Lock-free, so the handler may store into it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// SIGHUP: a closed terminal or SSH session, a CI runner stopping its job.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction g_previous[std::size(kSignals)];
bool g_installed[std::size(kSignals)];

extern "C" void NoteSignal(int signo) {
  int none = 0;
  g_signal.compare_exchange_strong(none, signo);
}

// A write to a socket whose peer went also raises SIGPIPE; only a reader of standard output
// that went away (`| head -1`) stops the run. The failed write itself reports EPIPE.
extern "C" void NotePipe(int signo) {
  const int saved = errno;
  struct pollfd out {};
  out.fd = STDOUT_FILENO;
  if (::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0) NoteSignal(signo);
  errno = saved;
}

}  // namespace

InterruptScope::InterruptScope() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // SA_RESTART: system calls in progress go on; the loops notice the flag on their own.
    // SA_RESETHAND: a second signal finds the default action. Not for SIGPIPE: the clean-up
    // may still write to the closed pipe, and must not be ended by it.
    if (kSignals[i] == SIGPIPE) {
      action.sa_handler = NotePipe;
      action.sa_flags = SA_RESTART;
    } else {
      action.sa_handler = NoteSignal;
      action.sa_flags = SA_RESTART | SA_RESETHAND;
    }
    g_installed[i] = ::sigaction(kSignals[i], nullptr, &g_previous[i]) == 0;
    // A signal the parent set to be ignored (a job started with "&") stays ignored.
    if (!g_installed[i] || g_previous[i].sa_handler == SIG_IGN) {
      g_installed[i] = false;
      continue;
    }
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

InterruptScope::~InterruptScope() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

int InterruptSignal() { return g_signal.load(std::memory_order_relaxed); }

void SetInterruptSignal(int signo) { g_signal.store(signo); }

}  // namespace quelora::platform
