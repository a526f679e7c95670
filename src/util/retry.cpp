#include "util/retry.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/interrupt.hpp"

namespace quelora::util {

RetryOption NewRetryOption() {
  RetryOption o;
  o.Name = "";
  o.Retries = 0;
  o.Multiplier = 2.0;
  o.InitialDelay = 10000.0;
  o.MaxDelay = 60000.0;
  return o;
}

int64_t retryPauseSeconds(const RetryOption& option, int attempt) {
  double ms = option.InitialDelay * std::pow(option.Multiplier, attempt);
  if (ms > option.MaxDelay) ms = option.MaxDelay;
  const double seconds = std::trunc(ms / 1000.0);
  // Out-of-range or meaningless delays become no pause rather than undefined conversions.
  if (!(seconds > 0)) return 0;
  if (seconds >= 9.0e18) return INT64_C(9000000000000000000);
  return static_cast<int64_t>(seconds);
}

void SleepFor(std::chrono::seconds duration) {
  // In short steps, so that an interrupt ends the pause within a fraction of a second.
  constexpr auto kStep = std::chrono::milliseconds(100);
  const auto end = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < end && !platform::Interrupted();
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStep, end - now));
  }
}

}  // namespace quelora::util
