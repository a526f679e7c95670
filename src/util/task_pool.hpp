#pragma once
// The process's one pool of worker threads. Every piece of concurrent work (a walk, an ELF
// conversion, a group of DWARF units, a slice of names to demangle, an upload) is a task on
// it, gathered in a TaskGroup by whoever waits for it. There is one worker fewer than the
// processors the process may run on: the thread that waits for a group runs that group's
// tasks that no worker has started, so it is the last processor, and a task that waits for
// tasks of its own never holds a worker idle. Nothing else starts threads
// (platform::RunWithStack aside).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/interrupt.hpp"

namespace quelora::util {

// The threads that may run tasks at once: the pool's workers and one waiting thread.
size_t PoolThreads();
// Grows the pool to at least `wanted` threads (a waiting caller counted), for work that waits
// on the network rather than the processors, such as uploads; the pool never shrinks.
void ReserveThreads(size_t wanted);

// Tasks queued on the pool and waited for together. A task must not outlive what it refers
// to: the group waits for its tasks when it goes.
class TaskGroup {
 public:
  TaskGroup();
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Queues `task`; returns its number in this group (0, 1, ...).
  size_t Run(std::function<void()> task);
  // Waits for task `i`, running it on this thread when no worker has started it.
  void Wait(size_t i);
  // Waits for every task of the group, those its tasks queue meanwhile included, running here
  // those not started. The first exception a task threw is rethrown here, once every task has
  // ended.
  void Wait();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs every job once through one handler on the pool and hands back one result per job, in
// the order the jobs finished. After an interrupt (platform::Interrupted) no further job
// starts: the results of the jobs that ran come back, fewer than the jobs.
template <class Job, class Result>
class TaskPool {
 public:
  using HandlerFunc = std::function<Result(Job)>;

  explicit TaskPool(HandlerFunc handler) : Handler(std::move(handler)) {}

  // Appends a copy of the job; jobs are added from one thread before Run.
  void AddJob(Job job) { Jobs.push_back(std::move(job)); }

  // The results in completion order; a second Run returns an empty list. The handler must be
  // safe to run on several threads at once and must not throw.
  std::vector<Result> Run() {
    if (Started) return {};
    Started = true;
    std::mutex results_mu;
    std::vector<Result> results;
    results.reserve(Jobs.size());
    TaskGroup group;
    for (Job& job : Jobs) {
      group.Run([&, j = &job] {
        if (platform::Interrupted()) return;
        Result r = Handler(std::move(*j));
        std::lock_guard lock(results_mu);
        results.push_back(std::move(r));
      });
    }
    group.Wait();
    return results;
  }

  HandlerFunc Handler;
  std::vector<Job> Jobs;
  bool Started = false;
};

template <class Job, class Result>
TaskPool<Job, Result> NewTaskPool(typename TaskPool<Job, Result>::HandlerFunc handler) {
  return TaskPool<Job, Result>(std::move(handler));
}

// One job in `n` ordered pieces: produce(i) runs on the pool for every i, no more than
// `window` pieces ahead of the next to consume (which bounds the results held at once), and
// consume(i, result) runs on the calling thread for i = 0, 1, ... n-1 in that order. The first
// exception from produce or consume stops the pieces not yet started and is rethrown here
// once the pieces under way have ended.
template <class Produce, class Consume>
void RunInOrder(size_t n, size_t window, Produce&& produce, Consume&& consume) {
  using R = std::invoke_result_t<Produce&, size_t>;
  struct Piece {
    std::optional<R> result;
    std::exception_ptr failure;
  };
  std::vector<Piece> pieces(n);
  std::atomic<bool> stop{false};
  window = std::max<size_t>(window, 1);
  std::exception_ptr failure;
  {
    TaskGroup group;
    size_t queued = 0;
    for (size_t k = 0; k < n && !failure; ++k) {
      for (; queued < n && queued < k + window; ++queued) {
        group.Run([&, i = queued] {
          if (stop.load(std::memory_order_relaxed)) return;
          try {
            pieces[i].result.emplace(produce(i));
          } catch (...) {
            pieces[i].failure = std::current_exception();
          }
        });
      }
      group.Wait(k);
      try {
        if (pieces[k].failure) std::rethrow_exception(pieces[k].failure);
        if (pieces[k].result) consume(k, std::move(*pieces[k].result));
        pieces[k].result.reset();
      } catch (...) {
        failure = std::current_exception();
        stop.store(true, std::memory_order_relaxed);
      }
    }
    group.Wait();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quelora::util
