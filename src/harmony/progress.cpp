#include "harmony/progress.hpp"

#include "logger/logger.hpp"

namespace quelora::harmony {

CollectProgress::CollectProgress(bool show) : show_(show) {
  if (show_) logger::SetStatusLine(Text());
}

CollectProgress::~CollectProgress() {
  if (show_) logger::SetStatusLine("");
}

std::string CollectProgress::Text() const {
  auto pair = [](const std::atomic<int>& done, const std::atomic<int>& total) {
    return std::to_string(done.load()) + "/" + std::to_string(total.load());
  };
  return "collecting: " + pair(sharedObjectsDone_, sharedObjects_) + " shared objects, " +
         pair(sourceMapsDone_, sourceMaps_) + " source maps, " +
         pair(nameCachesDone_, nameCaches_) + " name caches";
}

void CollectProgress::bump(std::atomic<int>& counter) {
  counter.fetch_add(1);
  if (!show_) return;
  // One redraw per counted file (a short write); the lock keeps the newest text last.
  std::lock_guard lock(drawMu_);
  logger::SetStatusLine(Text());
}

}  // namespace quelora::harmony
