#pragma once
// Interrupts (SIGINT, SIGTERM, SIGHUP, and SIGPIPE from a closed standard output) noted rather than
// obeyed at once, so that a run can stop its work, remove what it created and end with 128 + the
// signal's number.
//
// The handler only records the signal. Long loops, waits and transfers ask Interrupted()
// and wind down; the one who installed the scope reads InterruptSignal() at the end.

#include "base/error.hpp"

namespace quelora::platform {

// While alive, the first SIGINT, SIGTERM, SIGHUP or SIGPIPE of a closed standard output is
// noted; the handler of the first three then steps aside, so a second one ends the process at
// once (the usual way out when cleaning up takes too long). A signal that was ignored when the
// scope began stays ignored. The previous dispositions come back when the scope ends.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// The signal noted so far, 0 when none.
int InterruptSignal();
inline bool Interrupted() { return InterruptSignal() != 0; }

// The payload of InterruptedError.
struct InterruptedTag {};
// "interrupted": what work stopped by an interrupt returns.
inline Error InterruptedError() { return Error("interrupted", InterruptedTag{}); }
inline bool IsInterruptedError(const Error& e) { return e.As<InterruptedTag>() != nullptr; }

// Notes `signo` as if it had arrived; 0 forgets a noted one. For tests.
void SetInterruptSignal(int signo);

}  // namespace quelora::platform
