#pragma once
// Runs a list of jobs through one handler on a few worker threads and hands back one result
// per job, in the order the jobs finished. Pools nest: a handler may run a pool of its own.

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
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

// Extra processors a job may borrow beside its own thread, counted against a bound shared by
// everything that runs at once (the conversion limiter is one). Never waits: a job that gets
// no slot does the work on its own thread.
class WorkerGate {
 public:
  virtual ~WorkerGate() = default;
  // Takes a slot when one is free.
  virtual bool TryTake() = 0;
  // Gives back a slot that TryTake granted.
  virtual void Give() = 0;
};

// Splits one job into `n` pieces: produce(i) runs for every i on the calling thread and on up
// to `helpers` borrowed threads (each started only with a slot of `gate`; every helper when
// `gate` is null), and consume(i, result) runs for i = 0, 1, ... n-1 in that order, one at a
// time, on whichever thread completes the next piece. No piece is started more than `window`
// pieces ahead of the next to consume, which bounds the results held at once. A free slot is
// looked for again each time the calling thread starts a piece, so a long job picks up
// processors that others leave. Threads that cannot be created leave their pieces to the
// others. The first exception from produce or consume stops the handing out of pieces and is
// rethrown here once every thread has ended.
template <class Produce, class Consume>
void RunInOrder(size_t n, size_t helpers, WorkerGate* gate, size_t window, Produce&& produce,
                Consume&& consume) {
  using R = std::invoke_result_t<Produce&, size_t>;
  struct State {
    std::mutex mu;
    std::condition_variable advanced;
    size_t nextClaim = 0;
    size_t nextConsume = 0;
    bool consuming = false;
    std::vector<std::optional<R>> done;
    std::exception_ptr failure;
  } st;
  st.done.resize(n);
  window = std::max<size_t>(window, 1);

  // Runs pieces until none is left; `onClaim` is called (unlocked) before each piece.
  auto work = [&](auto&& onClaim) {
    std::unique_lock lock(st.mu);
    while (true) {
      st.advanced.wait(lock,
                       [&] { return st.nextClaim >= n || st.nextClaim < st.nextConsume + window; });
      if (st.nextClaim >= n) return;
      const size_t i = st.nextClaim++;
      lock.unlock();
      onClaim();
      std::optional<R> r;
      try {
        r.emplace(produce(i));
      } catch (...) {
        lock.lock();
        if (!st.failure) st.failure = std::current_exception();
        st.nextClaim = n;
        st.advanced.notify_all();
        return;
      }
      lock.lock();
      st.done[i] = std::move(r);
      if (st.consuming) continue;
      st.consuming = true;
      while (st.nextConsume < n && st.done[st.nextConsume] && !st.failure) {
        const size_t k = st.nextConsume;
        R piece = std::move(*st.done[k]);
        st.done[k].reset();
        lock.unlock();
        try {
          consume(k, std::move(piece));
        } catch (...) {
          lock.lock();
          if (!st.failure) st.failure = std::current_exception();
          st.nextClaim = n;
          break;
        }
        lock.lock();
        ++st.nextConsume;
        st.advanced.notify_all();
      }
      st.consuming = false;
      st.advanced.notify_all();
    }
  };

  std::vector<std::thread> threads;
  helpers = std::min(helpers, n == 0 ? 0 : n - 1);
  threads.reserve(helpers);
  auto recruit = [&] {
    while (threads.size() < helpers) {
      if (gate != nullptr && !gate->TryTake()) return;
      try {
        threads.emplace_back([&work, gate] {
          work([] {});
          if (gate != nullptr) gate->Give();
        });
      } catch (const std::system_error&) {
        if (gate != nullptr) gate->Give();
        helpers = threads.size();  // no more threads to be had
      }
    }
  };
  work(recruit);
  for (auto& t : threads) t.join();
  if (st.failure) std::rethrow_exception(st.failure);
}

// Runs lead() on the calling thread while helper() runs on up to `helpers` threads of their
// own, and returns when all have ended: for work whose helpers take their share of it
// themselves. Threads that cannot be created are done without. The first exception of any of
// them is rethrown here once all have ended.
template <class Lead, class Helper>
void RunAlongside(size_t helpers, Lead&& lead, Helper&& helper) {
  std::mutex mu;
  std::exception_ptr failure;
  auto guarded = [&](auto&& fn) {
    try {
      fn();
    } catch (...) {
      std::lock_guard lock(mu);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back([&] { guarded(helper); });
    } catch (const std::system_error&) {
      break;  // out of threads: the ones started carry on alone
    }
  }
  guarded(lead);
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

template <class Job, class Result>
TaskPool<Job, Result> NewTaskPool(typename TaskPool<Job, Result>::HandlerFunc handler) {
  return TaskPool<Job, Result>(std::move(handler));
}

// Runs `fn` on a thread of its own with a stack of `stack_bytes` and waits for it: for work
// whose recursion needs more stack than a thread gets by default. 0, or the error number of
// the failed thread set-up; an exception thrown by `fn` ends `fn` only.
inline int RunWithStack(size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return err;
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    try {
      (*static_cast<const std::function<void()>*>(arg))();
    } catch (...) {
      // Nothing may leave the thread; the caller sees no result.
    }
    return nullptr;
  };
  if (err == 0) err = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (err == 0) pthread_join(thread, nullptr);
  return err;
}

}  // namespace quelora::util
