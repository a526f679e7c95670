#include "harmony/progress.hpp"

namespace quelora::harmony {

CollectProgress::CollectProgress(bool show) : line_(show) {
  line_.Update([this] { return Text(); });
}

std::string CollectProgress::Text() const {
  auto pair = [](const std::atomic<int>& done, const std::atomic<int>& total) {
    return std::to_string(done.load()) + "/" + std::to_string(total.load());
  };
  return "collecting: " + pair(shared_objects_done_, shared_objects_) + " shared objects, " +
         pair(source_maps_done_, source_maps_) + " source maps, " +
         pair(name_caches_done_, name_caches_) + " name caches";
}

void CollectProgress::Bump(std::atomic<int>& counter) {
  counter.fetch_add(1);
  // One redraw per counted file (a short write).
  line_.Update([this] { return Text(); });
}

}  // namespace quelora::harmony
