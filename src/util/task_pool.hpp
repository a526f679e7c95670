#pragma once
// Runs a list of jobs through one handler on a few worker threads and hands back one result
// per job, in the order the jobs finished. Pools nest: a handler may run a pool of its own.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/interrupt.hpp"

namespace quelora::util {

// Worker threads for n jobs: one per job below five, otherwise (and for no jobs) five. The
// limit is fixed on purpose, not derived from the processor count.
constexpr size_t taskPoolWorkers(size_t jobs) { return (jobs == 0 || jobs >= 5) ? 5 : jobs; }

template <class Job, class Result>
class TaskPool {
 public:
  using HandlerFunc = std::function<Result(Job)>;

  explicit TaskPool(HandlerFunc handler) : Handler(std::move(handler)) {}

  // Appends a copy of the job. Jobs are added from one thread before Run; a job added after
  // Run has begun is never run.
  void AddJob(Job job) { Jobs.push_back(std::move(job)); }

  // Runs every job once and returns their results in completion order, so a result cannot be
  // matched to its job by position. A second Run returns an empty list and runs nothing. The
  // handler must be safe to run on several threads at once and must not throw.
  //
  // When the system gives fewer threads than wanted, the jobs run on those it gave (on the
  // calling thread when it gave none). After an interrupt (platform::Interrupted) no further
  // job starts: the results of the jobs that ran come back, fewer than the jobs.
  std::vector<Result> Run() {
    if (Started) return {};
    Started = true;
    const size_t n = Jobs.size();

    // Every job is queued before any worker starts, so an empty queue means the work is
    // handed out and a worker may end.
    Queues queues;
    queues.jobs.assign(Jobs.begin(), Jobs.end());
    auto work = [&queues, &handler = Handler] {
      for (;;) {
        std::optional<Job> job;
        {
          std::lock_guard lock(queues.mu);
          if (queues.jobs.empty() || platform::Interrupted()) break;
          job.emplace(std::move(queues.jobs.front()));
          queues.jobs.pop_front();
        }
        Result r = handler(std::move(*job));
        {
          std::lock_guard lock(queues.mu);
          queues.results.push_back(std::move(r));
        }
        queues.changed.notify_one();
      }
      {
        std::lock_guard lock(queues.mu);
        ++queues.ended;
      }
      queues.changed.notify_one();
    };

    std::vector<std::thread> workers;
    const size_t w = taskPoolWorkers(n);
    workers.reserve(w);
    try {
      for (size_t i = 0; i < w; ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // Out of threads (a resource limit): the ones started carry on alone.
    }
    if (workers.empty()) work();

    std::vector<Result> results;
    results.reserve(n);
    {
      std::unique_lock lock(queues.mu);
      const size_t running = std::max<size_t>(workers.size(), 1);
      for (;;) {
        queues.changed.wait(lock,
                            [&] { return !queues.results.empty() || queues.ended == running; });
        while (!queues.results.empty()) {
          results.push_back(std::move(queues.results.front()));
          queues.results.pop_front();
        }
        if (queues.ended == running) break;
      }
    }
    // Every worker has ended (or is about to return from its loop).
    for (auto& t : workers) t.join();
    return results;
  }

  HandlerFunc Handler;
  std::vector<Job> Jobs;
  bool Started = false;

 private:
  struct Queues {
    std::mutex mu;
    std::condition_variable changed;  // a result came, or a worker ended
    std::deque<Job> jobs;
    std::deque<Result> results;
    size_t ended = 0;  // workers that found no more work
  };
};

template <class Job, class Result>
TaskPool<Job, Result> NewTaskPool(typename TaskPool<Job, Result>::HandlerFunc handler) {
  return TaskPool<Job, Result>(std::move(handler));
}

}  // namespace quelora::util
