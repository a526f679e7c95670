#pragma once
// A process-wide bound on the ELF conversions that run at once. The collection pools nest (up
// to five collection jobs, each with up to five conversion workers), so up to 25 conversions
// could be under way, each holding about its shared object in memory. Every conversion worker
// takes a slot from one shared limiter before it converts and gives it back after, so no more
// conversions run at once than there are processors to run them; the other workers wait for a
// slot. The pools, their workers and every result stay as they are. A conversion that splits
// its work borrows further slots for its helper threads only while they are free (TryTake),
// so one large object gets every processor when it runs alone and no more than its share
// otherwise.

#include <condition_variable>
#include <mutex>

#include "util/task_pool.hpp"

namespace quelora::harmony {

class ConversionLimiter final : public util::WorkerGate {
 public:
  // `limit` slots (at least 1).
  explicit ConversionLimiter(unsigned limit);
  ConversionLimiter(const ConversionLimiter&) = delete;
  ConversionLimiter& operator=(const ConversionLimiter&) = delete;

  // A taken slot, given back when it goes out of scope.
  class Slot {
   public:
    explicit Slot(ConversionLimiter* owner) : owner_(owner) {}
    Slot(Slot&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_ != nullptr) owner_->release();
    }

   private:
    ConversionLimiter* owner_;
  };

  // Waits for a free slot and takes it.
  Slot Acquire();
  // Takes a free slot without waiting, for a helper thread; Give hands it back.
  bool TryTake() override;
  void Give() override { release(); }

  unsigned limit() const { return limit_; }
  // The most slots ever taken at the same time.
  unsigned peak() const;

 private:
  void release();

  const unsigned limit_;
  mutable std::mutex mu_;
  std::condition_variable freed_;
  unsigned inUse_ = 0;
  unsigned peak_ = 0;
};

// The limiter all collections of the process share: one slot per processor this process may
// run on (platform::AvailableCpuCount, which follows the CPU affinity, so `taskset -c 0` gives
// one).
ConversionLimiter& SharedConversionLimiter();

}  // namespace quelora::harmony
