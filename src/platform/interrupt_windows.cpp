// Ctrl-C, Ctrl-Break and the closing of the console window, noted like SIGINT on POSIX.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/interrupt.hpp"

namespace quelora::platform {
namespace {

std::atomic<int> g_signal{0};
std::atomic<bool> g_installed{false};

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI noteConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      int none = 0;
      if (!g_signal.compare_exchange_strong(none, SIGINT)) {
        // A second one: the usual way out when cleaning up takes too long.
        ::TerminateProcess(::GetCurrentProcess(), 128 + SIGINT);
      }
      if (event == CTRL_CLOSE_EVENT) {
        // The process ends when this returns; the system allows it a few seconds, which the
        // run spends cleaning up and ending by itself.
        ::Sleep(4500);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

InterruptScope::InterruptScope() {
  // A process started with Ctrl-C ignored (start /b, CREATE_NEW_PROCESS_GROUP) keeps ignoring
  // it: the system then never calls the handler for Ctrl-C.
  g_installed = ::SetConsoleCtrlHandler(noteConsoleEvent, TRUE) != 0;
}

InterruptScope::~InterruptScope() {
  if (g_installed.exchange(false)) ::SetConsoleCtrlHandler(noteConsoleEvent, FALSE);
}

int InterruptSignal() { return g_signal.load(std::memory_order_relaxed); }

void SetInterruptSignal(int signo) { g_signal.store(signo); }

}  // namespace quelora::platform
