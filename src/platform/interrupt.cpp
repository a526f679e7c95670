#include "platform/interrupt.hpp"

#include <signal.h>

#include <atomic>

namespace quelora::platform {
namespace {

// Lock-free, so the handler may store into it.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction g_previous[std::size(kSignals)];

extern "C" void noteSignal(int signo) {
  int none = 0;
  g_signal.compare_exchange_strong(none, signo);
}

}  // namespace

InterruptScope::InterruptScope() {
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: system calls in progress go on; the loops notice the flag on their own.
  // SA_RESETHAND: a second signal finds the default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &action, &g_previous[i]);
  }
}

InterruptScope::~InterruptScope() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

int InterruptSignal() { return g_signal.load(std::memory_order_relaxed); }

void SetInterruptSignal(int signo) { g_signal.store(signo); }

}  // namespace quelora::platform
