#include "util/retry.hpp"

#include <algorithm>
#include <cmath>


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
  if (option.Schedule) return option.Schedule(attempt);
  double ms = option.InitialDelay * std::pow(option.Multiplier, attempt);
  if (ms > option.MaxDelay) ms = option.MaxDelay;
  const double seconds = std::trunc(ms / 1000.0);
  // Out-of-range or meaningless delays become no pause rather than undefined conversions.
  if (!(seconds > 0)) return 0;
  if (seconds >= 9.0e18) return INT64_C(9000000000000000000);
  return static_cast<int64_t>(seconds);
}

}  // namespace quelora::util
