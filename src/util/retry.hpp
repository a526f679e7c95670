#pragma once
// Runs a fallible task again after a growing pause while it keeps failing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "logger/logger.hpp"
#include "util/error.hpp"

namespace quelora::util {

struct RetryOption {
  std::string Name;         // task name in log lines; "Unknown" when empty at the start of a run
  int Retries = 0;          // retries after the first attempt (a negative count means none)
  double Multiplier = 0;    // growth factor of the pause
  double InitialDelay = 0;  // pause before the first retry, milliseconds
  double MaxDelay = 0;      // upper bound of a pause, milliseconds
};

// Multiplier 2, InitialDelay 10 s, MaxDelay 60 s, no name, no retries.
RetryOption NewRetryOption();

// Whole seconds to pause after the failed attempt with index `attempt` (0 for the first):
// InitialDelay * Multiplier^attempt milliseconds, capped at MaxDelay, truncated to seconds.
int64_t retryPauseSeconds(const RetryOption& option, int attempt);

using SleepFunc = std::function<void(std::chrono::seconds)>;
// Sleeps on the calling thread.
void SleepFor(std::chrono::seconds duration);

// Calls `task` with the attempt number (1, 2, ...) until it succeeds or Retries retries have
// failed, pausing between attempts as retryPauseSeconds says. Returns the last attempt's
// result. `sleep` does the pausing (injectable so tests need not wait).
template <class Task>
auto RunWithRetry(Task&& task, RetryOption& option, const SleepFunc& sleep = SleepFor)
    -> std::invoke_result_t<Task&, int> {
  if (option.Name.empty()) option.Name = "Unknown";
  const int attempts = option.Retries > 0 ? option.Retries + 1 : 1;
  for (int i = 0;; ++i) {
    if (i > 0) logger::Debug("task: ", option.Name, ", retry count: ", i);
    auto result = task(i + 1);
    if (result || i + 1 >= attempts) return result;
    const int64_t seconds = retryPauseSeconds(option, i);
    logger::Warn("task: ", option.Name, " error, retrying after ", seconds, " seconds");
    sleep(std::chrono::seconds(seconds));
  }
}

}  // namespace quelora::util
