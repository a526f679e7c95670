#pragma once
// Calendar times broken down as the system's clock and time zone say.

#include <ctime>
#include <optional>

namespace quelora::platform {

// `t` in the local time zone, with its offset from UTC in seconds (east positive).
struct LocalTimeParts {
  std::tm tm{};
  long utc_offset = 0;
};
LocalTimeParts LocalTime(std::time_t t);

// `t` in UTC; nothing when the system cannot break it down (a year out of its range).
std::optional<std::tm> UtcTime(std::time_t t);

}  // namespace quelora::platform
