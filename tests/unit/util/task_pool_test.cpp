#include "util/task_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/error.hpp"

namespace quelora::util {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, WorkerCountRule) {
  struct Case {
    size_t jobs;
    size_t workers;
  } cases[] = {{0, 5}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {7, 5}, {100, 5}};
  for (const auto& c : cases) EXPECT_EQ(taskPoolWorkers(c.jobs), c.workers) << c.jobs;
}

// Holds handlers until `target` of them run at once (or a generous timeout passes), and
// records the highest number seen running together.
class Gate {
 public:
  explicit Gate(int target) : target_(target) {}
  void Enter(bool wait) {
    std::unique_lock lock(mu_);
    ++active_;
    peak_ = std::max(peak_, active_);
    if (active_ >= target_) reached_ = true;
    cv_.notify_all();
    if (wait) cv_.wait_for(lock, 20s, [&] { return reached_; });
  }
  void Leave() {
    std::lock_guard lock(mu_);
    --active_;
  }
  int peak() const { return peak_; }
  bool reached() const { return reached_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int target_;
  int active_ = 0;
  int peak_ = 0;
  bool reached_ = false;
};

TEST(TaskPool, AtMostFiveHandlersAtOnceAndEveryJobOnce) {
  Gate gate(5);
  std::atomic<int> started{0};
  auto pool = NewTaskPool<int, int>([&](int job) {
    // The first five wait for each other: the pool must run five together, and no sixth
    // handler may start while they hold.
    gate.Enter(started.fetch_add(1) < 5);
    gate.Leave();
    return job * 10;
  });
  for (int i = 1; i <= 12; ++i) pool.AddJob(i);
  std::vector<int> results = pool.Run();
  EXPECT_TRUE(gate.reached());
  EXPECT_EQ(gate.peak(), 5);
  std::sort(results.begin(), results.end());
  std::vector<int> want(12);
  for (int i = 0; i < 12; ++i) want[i] = (i + 1) * 10;
  EXPECT_EQ(results, want);
}

TEST(TaskPool, FewJobsGetOneWorkerEach) {
  Gate gate(3);
  auto pool = NewTaskPool<int, int>([&](int job) {
    gate.Enter(true);
    gate.Leave();
    return job;
  });
  for (int i = 0; i < 3; ++i) pool.AddJob(i);
  EXPECT_EQ(pool.Run().size(), 3u);
  EXPECT_TRUE(gate.reached());
  EXPECT_EQ(gate.peak(), 3);
}

TEST(TaskPool, ResultsComeInCompletionOrder) {
  std::mutex mu;
  std::condition_variable cv;
  bool secondDone = false;
  auto pool = NewTaskPool<std::string, std::string>([&](std::string job) {
    if (job == "slow") {
      std::unique_lock lock(mu);
      cv.wait_for(lock, 20s, [&] { return secondDone; });
      lock.unlock();
      // Leave the fast job's worker time to hand in its result.
      std::this_thread::sleep_for(200ms);
    } else {
      std::lock_guard lock(mu);
      secondDone = true;
      cv.notify_all();
    }
    return job + "-done";
  });
  pool.AddJob("slow");
  pool.AddJob("fast");
  EXPECT_EQ(pool.Run(), (std::vector<std::string>{"fast-done", "slow-done"}));
}

TEST(TaskPool, EmptyPoolAndSecondRunReturnNothing) {
  std::atomic<int> calls{0};
  auto pool = NewTaskPool<int, int>([&](int j) {
    ++calls;
    return j;
  });
  EXPECT_TRUE(pool.Run().empty());
  EXPECT_TRUE(pool.Started);
  pool.AddJob(1);
  EXPECT_TRUE(pool.Run().empty());
  EXPECT_EQ(calls.load(), 0);

  auto once = NewTaskPool<int, int>([&](int j) {
    ++calls;
    return j;
  });
  once.AddJob(7);
  EXPECT_EQ(once.Run(), std::vector<int>{7});
  once.AddJob(8);
  EXPECT_TRUE(once.Run().empty());
  EXPECT_EQ(calls.load(), 1);
}

// A handler that runs its own pool, as a collection job runs its conversions: five outer
// handlers each with five inner ones can all be under way together.
TEST(TaskPool, PoolsNest) {
  Gate gate(25);
  auto outer = NewTaskPool<int, int>([&](int base) {
    auto inner = NewTaskPool<int, Result<void>>([&](int j) -> Result<void> {
      gate.Enter(true);
      gate.Leave();
      if (j % 2 == 1) return Fail("odd job " + std::to_string(j));
      return {};
    });
    for (int j = 0; j < 5; ++j) inner.AddJob(base + j);
    int ok = 0;
    for (const auto& r : inner.Run()) ok += r.has_value() ? 1 : 0;
    return ok;
  });
  for (int i = 0; i < 5; ++i) outer.AddJob(i * 10);
  const std::vector<int> counts = outer.Run();
  EXPECT_TRUE(gate.reached());
  EXPECT_EQ(gate.peak(), 25);
  EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 15);  // j = 0, 2, 4 of each
}

// A gate with `slots` slots that counts what it grants and gets back.
class CountingGate final : public WorkerGate {
 public:
  explicit CountingGate(int slots) : slots_(slots) {}
  bool TryTake() override {
    std::lock_guard lock(mu_);
    ++asked_;
    if (taken_ >= slots_) return false;
    ++taken_;
    ++granted_;
    return true;
  }
  void Give() override {
    std::lock_guard lock(mu_);
    --taken_;
  }
  int granted() const { return granted_; }
  int taken() const { return taken_; }
  int asked() const { return asked_; }

 private:
  std::mutex mu_;
  int slots_;
  int taken_ = 0;
  int granted_ = 0;
  int asked_ = 0;
};

// Pieces finish out of order (later pieces are quicker) yet are consumed in index order, each
// once; no piece starts more than `window` ahead of the consumption; the threads are the
// caller's and the gate's, every slot is given back.
TEST(RunInOrder, ConsumesInOrderWithinTheWindowOnGatedThreads) {
  struct Case {
    int slots;
    size_t helpers;
    size_t window;
  } cases[] = {{0, 3, 4}, {1, 3, 1}, {3, 3, 8}, {5, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("slots " + std::to_string(c.slots) + ", window " + std::to_string(c.window));
    CountingGate gate(c.slots);
    constexpr size_t n = 40;
    std::mutex mu;
    std::vector<size_t> consumed;
    std::set<std::thread::id> threads;
    std::atomic<size_t> claimed{0};
    size_t ahead = 0;
    RunInOrder(
        n, c.helpers, &gate, c.window,
        [&](size_t i) {
          {
            std::lock_guard lock(mu);
            threads.insert(std::this_thread::get_id());
            ahead = std::max(ahead, i + 1 - consumed.size());
          }
          ++claimed;
          std::this_thread::sleep_for(std::chrono::microseconds((n - i) * 50));
          return i * 10;
        },
        [&](size_t i, size_t value) {
          std::lock_guard lock(mu);
          EXPECT_EQ(value, i * 10);
          consumed.push_back(i);
        });
    std::vector<size_t> want(n);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(consumed, want);
    EXPECT_EQ(claimed.load(), n);
    EXPECT_LE(ahead, c.window);
    // Every helper ran on a slot of its own (one that got no piece still took one).
    EXPECT_LE(threads.size(), 1 + std::min<size_t>(c.slots, c.helpers));
    EXPECT_LE(static_cast<int>(threads.size()) - 1, gate.granted());
    EXPECT_LE(gate.granted(), static_cast<int>(c.helpers));
    EXPECT_EQ(gate.taken(), 0);
    if (c.slots == 0) {
      EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
    }
  }
}

// The first exception stops the handing out of pieces and reaches the caller after every
// thread has ended; nothing after the failed piece is consumed.
TEST(RunInOrder, ExceptionReachesTheCaller) {
  for (const bool inConsume : {false, true}) {
    SCOPED_TRACE(inConsume ? "consume throws" : "produce throws");
    CountingGate gate(2);
    std::atomic<size_t> consumedMax{0};
    EXPECT_THROW(RunInOrder(
                     1000, 2, &gate, 4,
                     [&](size_t i) {
                       if (!inConsume && i == 5) throw std::runtime_error("piece 5");
                       return i;
                     },
                     [&](size_t i, size_t) {
                       if (inConsume && i == 5) throw std::runtime_error("piece 5");
                       consumedMax = std::max<size_t>(consumedMax, i);
                     }),
                 std::runtime_error);
    EXPECT_LT(consumedMax.load(), 5u);
    EXPECT_EQ(gate.taken(), 0);
  }
}

// Nothing to do runs nothing and borrows nothing; one piece runs on the caller alone.
TEST(RunInOrder, NoHelpersForNoneOrOnePiece) {
  CountingGate gate(4);
  int produced = 0;
  RunInOrder(
      0, 4, &gate, 4, [&](size_t) { return ++produced; }, [](size_t, int) {});
  EXPECT_EQ(produced, 0);
  RunInOrder(
      1, 4, &gate, 4, [&](size_t) { return ++produced; }, [](size_t, int) {});
  EXPECT_EQ(produced, 1);
  EXPECT_EQ(gate.asked(), 0);
}

// The lead runs on the calling thread while every helper runs on a thread of its own, all at
// once (each waits for the others to start); an exception of either side reaches the caller
// after every thread has ended.
TEST(RunAlongside, LeadOnTheCallerHelpersBesideIt) {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::set<std::thread::id> threads;
  auto meet = [&] {
    std::unique_lock lock(mu);
    threads.insert(std::this_thread::get_id());
    ++started;
    cv.notify_all();
    return cv.wait_for(lock, 10s, [&] { return started == 3; });
  };
  bool leadMet = false;
  std::atomic<int> helpersMet{0};
  RunAlongside(
      2, [&] { leadMet = meet(); }, [&] { helpersMet += meet() ? 1 : 0; });
  EXPECT_TRUE(leadMet);
  EXPECT_EQ(helpersMet.load(), 2);
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_TRUE(threads.contains(std::this_thread::get_id()));

  std::atomic<int> ended{0};
  EXPECT_THROW(RunAlongside(
                   2, [&] { ++ended; },
                   [&] {
                     ++ended;
                     throw std::runtime_error("helper failed");
                   }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 3);
  EXPECT_THROW(RunAlongside(
                   0, [] { throw std::runtime_error("lead failed"); }, [] {}),
               std::runtime_error);
}

}  // namespace
}  // namespace quelora::util
