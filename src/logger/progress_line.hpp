#pragma once
// The one writer of progress lines (the collection counts, the bundle transfer): the text goes
// to the logger's status line, which stays below the log on standard error. Whether a progress
// line suits the output (a terminal only) is the owner's choice, made once at construction.

#include <chrono>
#include <mutex>
#include <string>

namespace quelora::logger {

class ProgressLine {
 public:
  // With `show` false nothing is ever drawn. Redraws come at most once per `min_interval`,
  // except the first after construction or Clear and those marked final.
  explicit ProgressLine(bool show, std::chrono::milliseconds min_interval = {});
  // Clears the line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool Shown() const { return show_; }

  // Draws the text `make_text()` returns. It is called under the writer's lock, so the text
  // of the newest state is always the one left standing, whichever thread draws.
  template <class MakeText>
  void Update(MakeText&& make_text, bool final = false) {
    if (!show_) return;
    std::lock_guard lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && !final && now - last_ < min_interval_) return;
    Draw(make_text(), now);
  }

  // Clears the line; the next Update draws at once.
  void Clear();

 private:
  void Draw(const std::string& text, std::chrono::steady_clock::time_point now);

  const bool show_;
  const std::chrono::milliseconds min_interval_;
  std::mutex mu_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace quelora::logger
