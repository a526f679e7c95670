#pragma once
// The progress of one collection, counted by the collection jobs and shown, on a terminal
// only, as the logger's status line:
//   collecting: 12/40 shared objects, 3/8 source maps, 2/8 name caches
// Totals grow as the jobs find files; a file counts as done whether it was collected or not.

#include <atomic>
#include <string>

#include "logger/progress_line.hpp"

namespace quelora::harmony {

class CollectProgress {
 public:
  // With `show` false the counts are kept but nothing is drawn.
  explicit CollectProgress(bool show);
  // The status line is cleared when the progress goes.
  CollectProgress(const CollectProgress&) = delete;
  CollectProgress& operator=(const CollectProgress&) = delete;

  void sharedObjectFound() { bump(sharedObjects_); }
  void sharedObjectDone() { bump(sharedObjectsDone_); }
  void sourceMapFound() { bump(sourceMaps_); }
  void sourceMapDone() { bump(sourceMapsDone_); }
  void nameCacheFound() { bump(nameCaches_); }
  void nameCacheDone() { bump(nameCachesDone_); }

  // The status text for the counts so far.
  std::string Text() const;

 private:
  void bump(std::atomic<int>& counter);

  std::atomic<int> sharedObjects_{0}, sharedObjectsDone_{0};
  std::atomic<int> sourceMaps_{0}, sourceMapsDone_{0};
  std::atomic<int> nameCaches_{0}, nameCachesDone_{0};
  logger::ProgressLine line_;  // last, so that it goes first and clears the line
};

}  // namespace quelora::harmony
