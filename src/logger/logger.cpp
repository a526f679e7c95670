#include "logger/logger.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/strings.hpp"
#include "platform/terminal.hpp"
#include "platform/time.hpp"
#include "util/shown_text.hpp"
#include "util/table.hpp"

namespace quelora::logger {
namespace {

struct State {
  Level threshold;
  bool color;
};

std::once_flag g_once;
std::atomic<const State*> g_state{nullptr};

// The status line and the lock that orders every write to standard error around it.
std::mutex g_out_mu;
std::string g_status;

// Blanks the status line and leaves the cursor at the start of its row.
std::string clearStatus() {
  if (g_status.empty()) return {};
  std::string clear = "\r";
  clear.append(static_cast<size_t>(util::DisplayWidth(g_status)), ' ');
  clear += '\r';
  return clear;
}

void writeAll(std::string_view out) { platform::WriteToStandardError(out); }

std::string timestamp() {
  const platform::LocalTimeParts local = platform::LocalTime(std::time(nullptr));
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local.tm);
  std::string out(buf);
  long off = local.utc_offset;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return out + buf;
}

}  // namespace

Level toLogLevel(std::string_view name) {
  const std::string lower = base::ToLowerAscii(name);
  if (lower == "debug") return Level::Debug;
  if (lower == "warn") return Level::Warn;
  if (lower == "error") return Level::Error;
  return Level::Info;
}

bool IsLevelName(std::string_view name) {
  const std::string lower = base::ToLowerAscii(name);
  return lower == "debug" || lower == "info" || lower == "warn" || lower == "error";
}

void InitLog(std::string_view name, bool color) {
  std::call_once(g_once, [&] {
    // Never freed: the logger lives until the process ends.
    g_state.store(new State{toLogLevel(name), color});
  });
}

bool Enabled(Level level) {
  const State* s = g_state.load(std::memory_order_acquire);
  return s != nullptr && level >= s->threshold;
}

std::string FormatLine(Level level, std::string_view message, bool color) {
  static constexpr const char* kNames[] = {"DBG", "INF", "WRN", "ERR"};
  static constexpr const char* kColors[] = {nullptr, "32", "33", "31"};
  const int i = static_cast<int>(level);
  std::string line;
  line.reserve(message.size() + 64);
  if (color) {
    line += "\x1b[90m" + timestamp() + "\x1b[0m ";
    if (kColors[i] != nullptr) {
      line += std::string("\x1b[") + kColors[i] + "m" + kNames[i] + "\x1b[0m";
    } else {
      line += kNames[i];
    }
  } else {
    line += timestamp() + " " + kNames[i];
  }
  line += " [quelora-cli] ";
  // Messages carry outside text (paths, entry names, the service's words).
  line += util::LogText(message);
  return line;
}

void Write(Level level, std::string_view message) {
  const State* s = g_state.load(std::memory_order_acquire);
  if (s == nullptr || level < s->threshold) return;
  std::string line = FormatLine(level, message, s->color);
  line += '\n';
  // One write per line so that lines from concurrent tasks never interleave; with a status
  // line, the same write blanks it before the line and draws it again after.
  std::lock_guard lock(g_out_mu);
  if (g_status.empty()) {
    writeAll(line);
  } else {
    writeAll(clearStatus() + line + g_status);
  }
}

void SetStatusLine(std::string_view text) {
  std::lock_guard lock(g_out_mu);
  if (text == g_status) return;
  std::string out = "\r";
  out += text;
  const auto old_width = static_cast<size_t>(util::DisplayWidth(g_status));
  const auto new_width = static_cast<size_t>(util::DisplayWidth(text));
  if (old_width > new_width) out.append(old_width - new_width, ' ');
  if (text.empty()) out += '\r';
  g_status.assign(text);
  writeAll(out);
}

}  // namespace quelora::logger
