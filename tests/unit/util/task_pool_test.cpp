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
#include "platform/cpu.hpp"

namespace quelora::util {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, SizedToTheProcessors) {
  EXPECT_EQ(PoolThreads(), std::max(1u, platform::AvailableCpuCount()));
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
  int Peak() const { return peak_; }
  bool reached() const { return reached_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int target_;
  int active_ = 0;
  int peak_ = 0;
  bool reached_ = false;
};

// As many handlers run at once as the pool has threads (the waiting one included), never
// more, and every job runs once.
TEST(TaskPool, AsManyHandlersAsThreadsAndEveryJobOnce) {
  const int threads = static_cast<int>(PoolThreads());
  Gate gate(threads);
  std::atomic<int> started{0};
  auto pool = NewTaskPool<int, int>([&](int job) {
    // The first ones wait for each other: the pool must run that many together.
    gate.Enter(started.fetch_add(1) < threads);
    gate.Leave();
    return job * 10;
  });
  for (int i = 1; i <= 12; ++i) pool.AddJob(i);
  std::vector<int> results = pool.Run();
  EXPECT_TRUE(gate.reached());
  EXPECT_EQ(gate.Peak(), threads);
  std::sort(results.begin(), results.end());
  std::vector<int> want(12);
  for (int i = 0; i < 12; ++i) want[i] = (i + 1) * 10;
  EXPECT_EQ(results, want);
}

TEST(TaskPool, ResultsComeInCompletionOrder) {
  if (PoolThreads() < 2) GTEST_SKIP() << "one processor: the jobs run one after the other";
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

// Tasks that wait for tasks of their own, many more than the threads: every wait is either
// for a task under way or runs the task itself, so nothing waits for a thread that never comes.
TEST(TaskGroup, NestedWaitsNeverStall) {
  std::atomic<int> leaves{0};
  TaskGroup outer;
  for (int i = 0; i < 16; ++i) {
    outer.Run([&] {
      TaskGroup inner;
      for (int j = 0; j < 8; ++j) {
        inner.Run([&] {
          TaskGroup innermost;
          innermost.Run([&] { ++leaves; });
          innermost.Wait();
        });
      }
      inner.Wait();
    });
  }
  outer.Wait();
  EXPECT_EQ(leaves.load(), 16 * 8);
}

// With every worker held, a group's tasks run on the thread that waits for them; the first
// exception of a task reaches that thread once all have ended.
TEST(TaskGroup, WaiterRunsWhatNoWorkerStarted) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int held = 0;
  const int workers = static_cast<int>(PoolThreads()) - 1;
  TaskGroup holders;
  for (int i = 0; i < workers; ++i) {
    holders.Run([&] {
      std::unique_lock lock(mu);
      ++held;
      cv.notify_all();
      cv.wait_for(lock, 20s, [&] { return release; });
    });
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return held == workers; }));
  }
  std::set<std::thread::id> ran;
  std::atomic<int> ended{0};
  TaskGroup group;
  for (int i = 0; i < 4; ++i) {
    group.Run([&, i] {
      ran.insert(std::this_thread::get_id());
      ++ended;
      if (i == 1) throw std::runtime_error("task 1");
    });
  }
  EXPECT_THROW(group.Wait(), std::runtime_error);
  EXPECT_EQ(ended.load(), 4);
  EXPECT_EQ(ran, std::set<std::thread::id>{std::this_thread::get_id()});
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  holders.Wait();
}

// A task may add tasks to its own group, even while another thread waits for the group: the
// wait covers them, and the waiting thread takes its share of them.
TEST(TaskGroup, WaitCoversTasksThatTasksQueue) {
  std::atomic<int> ran{0};
  std::atomic<int> on_waiter{0};
  const auto waiter = std::this_thread::get_id();
  TaskGroup group;
  group.Run([&] {
    std::this_thread::sleep_for(50ms);  // the waiter is waiting by now
    for (int i = 0; i < 64; ++i) {
      group.Run([&] {
        std::this_thread::sleep_for(1ms);
        if (std::this_thread::get_id() == waiter) ++on_waiter;
        ++ran;
      });
    }
  });
  group.Wait();
  EXPECT_EQ(ran.load(), 64);
  // With one processor there is no worker, and the waiter runs everything after the first task.
  if (PoolThreads() == 1) {
    EXPECT_EQ(on_waiter.load(), 64);
  }
}

// Pieces finish out of order (later pieces are quicker) yet are consumed in index order, each
// once, on the calling thread; no piece starts more than `window` ahead of the consumption.
TEST(RunInOrder, ConsumesInOrderWithinTheWindow) {
  for (const size_t window : {1u, 3u, 8u}) {
    SCOPED_TRACE("window " + std::to_string(window));
    constexpr size_t n = 40;
    std::mutex mu;
    std::vector<size_t> consumed;
    std::set<std::thread::id> consumers;
    std::atomic<size_t> claimed{0};
    size_t ahead = 0;
    RunInOrder(
        n, window,
        [&](size_t i) {
          {
            std::lock_guard lock(mu);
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
          consumers.insert(std::this_thread::get_id());
        });
    std::vector<size_t> want(n);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(consumed, want);
    EXPECT_EQ(claimed.load(), n);
    EXPECT_LE(ahead, window);
    EXPECT_EQ(consumers, std::set<std::thread::id>{std::this_thread::get_id()});
  }
}

// The first exception stops the pieces not yet started and reaches the caller after the ones
// under way have ended; nothing after the failed piece is consumed. No pieces: nothing runs.
TEST(RunInOrder, ExceptionReachesTheCaller) {
  for (const bool inConsume : {false, true}) {
    SCOPED_TRACE(inConsume ? "consume throws" : "produce throws");
    std::atomic<size_t> consumedMax{0};
    std::atomic<size_t> produced{0};
    EXPECT_THROW(RunInOrder(
                     1000, 4,
                     [&](size_t i) {
                       ++produced;
                       if (!inConsume && i == 5) throw std::runtime_error("piece 5");
                       return i;
                     },
                     [&](size_t i, size_t) {
                       if (inConsume && i == 5) throw std::runtime_error("piece 5");
                       consumedMax = std::max<size_t>(consumedMax, i);
                     }),
                 std::runtime_error);
    EXPECT_LT(consumedMax.load(), 5u);
    EXPECT_LE(produced.load(), 5u + 4u);
  }
  int produced = 0;
  RunInOrder(
      0, 4, [&](size_t) { return ++produced; }, [](size_t, int) {});
  EXPECT_EQ(produced, 0);
}

}  // namespace
}  // namespace quelora::util
