#include "util/clock.hpp"

#include <algorithm>
#include <thread>

#include "platform/interrupt.hpp"

namespace quelora::util {

void SleepFor(std::chrono::seconds duration) {
  // In short steps, so that an interrupt ends the pause within a fraction of a second.
  constexpr auto kStep = std::chrono::milliseconds(100);
  const auto end = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < end && !platform::Interrupted();
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStep, end - now));
  }
}

std::time_t SystemNow() { return std::time(nullptr); }

}  // namespace quelora::util
