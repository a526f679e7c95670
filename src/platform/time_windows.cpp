#include <time.h>

#include "platform/time.hpp"

namespace quelora::platform {

LocalTimeParts LocalTime(std::time_t t) {
  LocalTimeParts parts;
  if (::localtime_s(&parts.tm, &t) == 0) {
    // The offset is what the broken-down local time is ahead of `t` (daylight saving included).
    std::tm copy = parts.tm;
    const std::time_t as_utc = ::_mkgmtime(&copy);
    if (as_utc != static_cast<std::time_t>(-1)) parts.utc_offset = static_cast<long>(as_utc - t);
  }
  return parts;
}

std::optional<std::tm> UtcTime(std::time_t t) {
  std::tm tm{};
  if (::gmtime_s(&tm, &t) != 0) return std::nullopt;
  return tm;
}

}  // namespace quelora::platform
