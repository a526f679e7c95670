#include "util/task_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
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

}  // namespace
}  // namespace quelora::util
