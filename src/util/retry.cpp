#include "util/retry.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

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

int64_t RetryPauseSeconds(const RetryOption& option, int attempt) {
  if (option.Schedule) return option.Schedule(attempt);
  double ms = option.InitialDelay * std::pow(option.Multiplier, attempt);
  if (ms > option.MaxDelay) ms = option.MaxDelay;
  const double seconds = std::trunc(ms / 1000.0);
  // Out-of-range or meaningless delays become no pause rather than undefined conversions.
  if (!(seconds > 0)) return 0;
  if (seconds >= 9.0e18) return INT64_C(9000000000000000000);
  return static_cast<int64_t>(seconds);
}

std::optional<int64_t> RetryAfterSeconds(std::string_view value, std::time_t now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Any number of digits: a huge delay is capped by the caller, never an overflow here.
    int64_t seconds = 0;
    for (char c : value) {
      if (seconds > INT64_C(1000000000000)) break;
      seconds = seconds * 10 + (c - '0');
    }
    return seconds;
  }
  // The HTTP date form, always in GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  auto number = [&](size_t at, size_t len) -> int {
    int n = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (value[i] < '0' || value[i] > '9') return -1;
      n = n * 10 + (value[i] - '0');
    }
    return n;
  };
  if (value.size() != 29 || value[3] != ',' || value.substr(25) != " GMT") return std::nullopt;
  const size_t month = kMonths.find(value.substr(8, 3));
  const int day = number(5, 2), year = number(12, 4);
  const int hour = number(17, 2), minute = number(20, 2), second = number(23, 2);
  if (month == std::string_view::npos || month % 3 != 0 || day < 0 || year < 0 || hour < 0 ||
      minute < 0 || second < 0 || value[19] != ':' || value[22] != ':') {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year),
                            std::chrono::month(static_cast<unsigned>(month / 3 + 1)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  const int64_t at = duration_cast<seconds>(sys_days(date).time_since_epoch()).count() +
                     hour * 3600 + minute * 60 + second;
  return at > now ? at - static_cast<int64_t>(now) : 0;
}

}  // namespace quelora::util
