#include <time.h>

#include "platform/time.hpp"

namespace quelora::platform {

LocalTimeParts LocalTime(std::time_t t) {
  LocalTimeParts parts;
  if (::localtime_r(&t, &parts.tm) != nullptr) parts.utc_offset = parts.tm.tm_gmtoff;
  return parts;
}

std::optional<std::tm> UtcTime(std::time_t t) {
  std::tm tm{};
  if (::gmtime_r(&t, &tm) == nullptr) return std::nullopt;
  return tm;
}

}  // namespace quelora::platform
