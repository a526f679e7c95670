#include "harmony/conversion_limiter.hpp"

#include <algorithm>

#include "platform/cpu.hpp"

namespace quelora::harmony {

ConversionLimiter::ConversionLimiter(unsigned limit) : limit_(std::max(limit, 1u)) {}

ConversionLimiter::Slot ConversionLimiter::Acquire() {
  std::unique_lock lock(mu_);
  freed_.wait(lock, [this] { return inUse_ < limit_; });
  ++inUse_;
  peak_ = std::max(peak_, inUse_);
  return Slot(this);
}

bool ConversionLimiter::TryTake() {
  std::lock_guard lock(mu_);
  if (inUse_ >= limit_) return false;
  ++inUse_;
  peak_ = std::max(peak_, inUse_);
  return true;
}

unsigned ConversionLimiter::peak() const {
  std::lock_guard lock(mu_);
  return peak_;
}

void ConversionLimiter::release() {
  {
    std::lock_guard lock(mu_);
    --inUse_;
  }
  freed_.notify_one();
}

ConversionLimiter& SharedConversionLimiter() {
  // Never destroyed: workers of a pool may still hold it while static objects go away.
  static ConversionLimiter* limiter = new ConversionLimiter(platform::AvailableCpuCount());
  return *limiter;
}

}  // namespace quelora::harmony
