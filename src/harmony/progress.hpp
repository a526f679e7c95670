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

  void SharedObjectFound() { Bump(shared_objects_); }
  void SharedObjectDone() { Bump(shared_objects_done_); }
  void SourceMapFound() { Bump(source_maps_); }
  void SourceMapDone() { Bump(source_maps_done_); }
  void NameCacheFound() { Bump(name_caches_); }
  void NameCacheDone() { Bump(name_caches_done_); }

  // The status text for the counts so far.
  std::string Text() const;

 private:
  void Bump(std::atomic<int>& counter);

  std::atomic<int> shared_objects_{0}, shared_objects_done_{0};
  std::atomic<int> source_maps_{0}, source_maps_done_{0};
  std::atomic<int> name_caches_{0}, name_caches_done_{0};
  logger::ProgressLine line_;  // last, so that it goes first and clears the line
};

}  // namespace quelora::harmony
