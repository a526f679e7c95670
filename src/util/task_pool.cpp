#include "util/task_pool.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

#include "platform/cpu.hpp"

namespace quelora::util {

// Of TaskGroup::State, so that the group's record holds nothing of internal linkage.
enum class PoolTaskState { Queued, Running, Done };

struct PoolTask {
  std::function<void()> fn;
  PoolTaskState state = PoolTaskState::Queued;
};

struct TaskGroup::State {
  std::condition_variable done;  // a task of the group ended
  std::vector<std::shared_ptr<PoolTask>> tasks;
  size_t unclaimed = 0;  // no task before this one is still queued
  std::exception_ptr failure;

  // The first task no thread has started, or null.
  PoolTask* NextQueued() {
    while (unclaimed < tasks.size() && tasks[unclaimed]->state != PoolTaskState::Queued)
      ++unclaimed;
    return unclaimed < tasks.size() ? tasks[unclaimed].get() : nullptr;
  }
};

namespace {

// The workers and the queue they take from. One lock guards the queue and every task's state:
// tasks are pieces of real work, so it is seldom contended. The workers live as long as the
// process and are never joined: they only ever wait for work.
class Pool {
 public:
  static Pool& Shared() {
    static Pool* pool = new Pool(std::max(1u, platform::AvailableCpuCount()) - 1);
    return *pool;
  }

  size_t Threads() const { return workers_ + 1; }

  // Adds workers until the pool has `wanted` threads, counting a waiting caller.
  void Grow(size_t wanted) {
    std::lock_guard lock(mu_);
    while (workers_ + 1 < wanted) {
      try {
        std::thread([this] { Loop(); }).detach();
        ++workers_;
      } catch (const std::system_error&) {
        break;  // out of threads: the ones there are do the work
      }
    }
  }
  std::mutex& Mu() { return mu_; }

  // Queues `task` as the next of `group`; returns its number there.
  size_t Queue(const std::shared_ptr<TaskGroup::State>& group, std::shared_ptr<PoolTask> task) {
    size_t index = 0;
    {
      std::lock_guard lock(mu_);
      index = group->tasks.size();
      group->tasks.push_back(task);
      queue_.emplace_back(group, std::move(task));
    }
    work_.notify_one();
    return index;
  }

  // Runs `task` of `group`, whose state the caller set to running; `lock` holds mu_ and is
  // held again on return.
  void RunClaimed(std::unique_lock<std::mutex>& lock, TaskGroup::State& group, PoolTask& task) {
    lock.unlock();
    std::exception_ptr failure;
    try {
      task.fn();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    task.state = PoolTaskState::Done;
    task.fn = nullptr;  // what it captured goes now
    if (failure && !group.failure) group.failure = failure;
    group.done.notify_all();
  }

 private:
  explicit Pool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) {
      try {
        std::thread([this] { Loop(); }).detach();
        ++workers_;
      } catch (const std::system_error&) {
        break;  // out of threads: the waiting threads do the work
      }
    }
  }

  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      work_.wait(lock, [this] { return !queue_.empty(); });
      auto [group, task] = std::move(queue_.front());
      queue_.pop_front();
      if (task->state != PoolTaskState::Queued) continue;  // its waiter ran it
      task->state = PoolTaskState::Running;
      RunClaimed(lock, *group, *task);
    }
  }

  std::mutex mu_;
  std::condition_variable work_;
  std::deque<std::pair<std::shared_ptr<TaskGroup::State>, std::shared_ptr<PoolTask>>> queue_;
  std::atomic<size_t> workers_ = 0;
};

}  // namespace

size_t PoolThreads() { return Pool::Shared().Threads(); }

void ReserveThreads(size_t wanted) { Pool::Shared().Grow(wanted); }

TaskGroup::TaskGroup() : state_(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() {
  try {
    Wait();
  } catch (...) {
    // A failure nobody asked for: the tasks have ended, which is what matters here.
  }
}

size_t TaskGroup::Run(std::function<void()> task) {
  auto t = std::make_shared<PoolTask>();
  t->fn = std::move(task);
  return Pool::Shared().Queue(state_, std::move(t));
}

void TaskGroup::Wait(size_t i) {
  Pool& pool = Pool::Shared();
  std::unique_lock lock(pool.Mu());
  if (i >= state_->tasks.size()) return;
  const std::shared_ptr<PoolTask> task = state_->tasks[i];
  // While task i is under way elsewhere, this thread runs the group's other queued tasks
  // rather than sit idle.
  while (task->state != PoolTaskState::Done) {
    PoolTask* next = task->state == PoolTaskState::Queued ? task.get() : state_->NextQueued();
    if (next == nullptr) {
      state_->done.wait(lock);
      continue;
    }
    next->state = PoolTaskState::Running;
    pool.RunClaimed(lock, *state_, *next);
  }
}

void TaskGroup::Wait() {
  // Tasks that a task of the group queues while this thread waits are waited for too.
  for (size_t i = 0;; ++i) {
    {
      std::lock_guard lock(Pool::Shared().Mu());
      if (i >= state_->tasks.size()) break;
    }
    Wait(i);
  }
  std::exception_ptr failure;
  {
    std::lock_guard lock(Pool::Shared().Mu());
    failure = std::exchange(state_->failure, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quelora::util
