#pragma once
// The one retry runner: runs a fallible task again after a pause while it keeps failing. The
// pauses grow (the bundle upload) or follow a schedule of their own (the release-file upload).

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.hpp"
#include "platform/interrupt.hpp"
#include "util/clock.hpp"

namespace quelora::util {

struct RetryOption {
  std::string Name;         // task name in log lines; "Unknown" when empty at the start of a run
  int Retries = 0;          // retries after the first attempt (a negative count means none)
  double Multiplier = 0;    // growth factor of the pause
  double InitialDelay = 0;  // pause before the first retry, milliseconds
  double MaxDelay = 0;      // upper bound of a pause, milliseconds
  // When set, the pause in seconds after the failed attempt with index `attempt` (0 for the
  // first), in place of the growing one.
  std::function<int64_t(int attempt)> Schedule;
};

// What to do after a failed attempt: give up, or pause (the runner's own pause unless
// `PauseSeconds` says otherwise) and try again.
struct RetryVerdict {
  bool Retry = true;
  std::optional<int64_t> PauseSeconds;
};
// Judges the error of a failed attempt with index `attempt` (0 for the first).
template <class E>
using JudgeFunc = std::function<RetryVerdict(const E& error, int attempt)>;

// The seconds a Retry-After header value asks to wait, from `now`: delay seconds ("120") or
// an HTTP date ("Wed, 21 Oct 2026 07:28:00 GMT"; a past date is 0). Nothing when the value
// is neither.
std::optional<int64_t> RetryAfterSeconds(std::string_view value, std::time_t now);

// Multiplier 2, InitialDelay 10 s, MaxDelay 60 s, no name, no retries.
RetryOption NewRetryOption();

// Whole seconds to pause after the failed attempt with index `attempt` (0 for the first):
// Schedule(attempt) when set, else InitialDelay * Multiplier^attempt milliseconds, capped at
// MaxDelay, truncated to seconds.
int64_t RetryPauseSeconds(const RetryOption& option, int attempt);

// What the runner tells its caller, who words it for the log: `Pausing` after a failed attempt
// (before the pause of `PauseSeconds`), then `Retrying` before retry number `Count`.
struct RetryEvent {
  enum class Kind { Pausing, Retrying };
  Kind kind;
  const std::string& Name;
  int Count;
  int64_t PauseSeconds;
};
using OnRetryFunc = std::function<void(const RetryEvent&)>;

// Calls `task` with the attempt number (1, 2, ...) until it succeeds or Retries retries have
// failed, pausing between attempts as RetryPauseSeconds says. Returns the last attempt's
// result; after an interrupt no further attempt starts. `on_retry` hears of each pause and retry;
// `sleep` does the pausing (injectable so tests need not wait). `judge`, when set, sees each
// failure first: it may end the run there (a failure that trying again cannot mend) or set the
// pause.
template <class Task, class E = typename std::invoke_result_t<Task&, int>::error_type>
auto RunWithRetry(Task&& task, RetryOption& option, const OnRetryFunc& on_retry,
                  const SleepFunc& sleep = SleepFor, const JudgeFunc<E>& judge = {})
    -> std::invoke_result_t<Task&, int> {
  if (option.Name.empty()) option.Name = "Unknown";
  const int attempts = option.Retries > 0 ? option.Retries + 1 : 1;
  for (int i = 0;; ++i) {
    if (i > 0 && on_retry) on_retry({RetryEvent::Kind::Retrying, option.Name, i, 0});
    auto result = task(i + 1);
    if (result || i + 1 >= attempts || platform::Interrupted()) return result;
    const RetryVerdict verdict = judge ? judge(result.error(), i) : RetryVerdict{};
    if (!verdict.Retry) return result;
    const int64_t seconds =
        verdict.PauseSeconds ? *verdict.PauseSeconds : RetryPauseSeconds(option, i);
    if (on_retry) on_retry({RetryEvent::Kind::Pausing, option.Name, i + 1, seconds});
    sleep(std::chrono::seconds(seconds));
  }
}

}  // namespace quelora::util
