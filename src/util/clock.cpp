#include "util/clock.hpp"

#include <thread>

namespace quelora::util {

void SleepFor(std::chrono::seconds duration) {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

std::time_t SystemNow() { return std::time(nullptr); }

}  // namespace quelora::util
