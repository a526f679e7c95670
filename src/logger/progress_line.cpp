#include "logger/progress_line.hpp"

#include "logger/logger.hpp"

namespace quelora::logger {

ProgressLine::ProgressLine(bool show, std::chrono::milliseconds min_interval)
    : show_(show), min_interval_(min_interval) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Clear() {
  if (!show_) return;
  std::lock_guard lock(mu_);
  if (drawn_) SetStatusLine("");
  drawn_ = false;
}

void ProgressLine::Draw(const std::string& text, std::chrono::steady_clock::time_point now) {
  SetStatusLine(text);
  drawn_ = true;
  last_ = now;
}

}  // namespace quelora::logger
