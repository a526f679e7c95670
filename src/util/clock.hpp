#pragma once
// The one clock and the one sleep of the program. Code that reads the time or waits takes
// them as values, so that tests can fix the time and record waits instead of sleeping.

#include <chrono>
#include <ctime>
#include <functional>

namespace quelora::util {

// Waits for a whole number of seconds.
using SleepFunc = std::function<void(std::chrono::seconds)>;
// The current calendar time.
using ClockFunc = std::function<std::time_t()>;

// Sleeps on the calling thread; no pause for zero or less, and an interrupt
// (platform::Interrupted) ends the pause early.
void SleepFor(std::chrono::seconds duration);
// std::time(nullptr).
std::time_t SystemNow();

}  // namespace quelora::util
