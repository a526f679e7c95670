#pragma once
// The process-wide console logger: levelled, coloured lines on standard error.
// Calls made before InitLog are dropped; the first InitLog fixes the level for the run.

#include <concepts>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"

namespace quelora::logger {

enum class Level { Debug = 0, Info = 1, Warn = 2, Error = 3 };

// Creates the logger with the level named by `name` (case-insensitive debug/info/warn/error,
// anything else is info), its lines coloured when `color` says so. Later calls do nothing.
void InitLog(std::string_view name, bool color);
Level toLogLevel(std::string_view name);
// Whether `name` is one of debug, info, warn and error in any letter case.
bool IsLevelName(std::string_view name);

// True when the logger exists and a message at `level` would be written.
bool Enabled(Level level);
// Writes one complete line for `message` at `level` (no-op when not Enabled).
void Write(Level level, std::string_view message);
// The line as it would be written (without the trailing newline), the message passed through
// util::LogText; exposed for tests.
std::string FormatLine(Level level, std::string_view message, bool color);

// A status line: one line of transient text (such as a progress count) that stays below the
// log on standard error. Setting it redraws it in place ("\r", the text, blanks over what is
// left of the old one); every log line first blanks it and then draws it again after itself,
// in the same single write, so a log line never mixes with it. Empty text clears it for good.
// The logger does not decide whether a status line suits the output (only a terminal does):
// its caller does. Works whether or not InitLog has been called; safe from any thread.
void SetStatusLine(std::string_view text);

namespace detail {
template <class T>
constexpr bool is_text = std::is_convertible_v<const T&, std::string_view>;

template <class T>
void Append(std::string& out, const T& value) {
  if constexpr (is_text<T>) {
    out += std::string_view(value);
  } else if constexpr (std::is_same_v<T, ::quelora::Error>) {
    out += value.message();
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, char>) {
    out += value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    out += std::to_string(value);
  } else {
    std::ostringstream s;
    s << value;
    out += s.str();
  }
}
}  // namespace detail

// Joins values into one message: a space goes between two adjacent values only when
// neither is text, so callers write their own spacing into text values.
template <class... Ts>
std::string concatMessage(const Ts&... values) {
  std::string out;
  [[maybe_unused]] bool prev_text = true;
  [[maybe_unused]] bool first = true;
  (
      [&] {
        constexpr bool text = detail::is_text<Ts>;
        if (!first && !text && !prev_text) out += ' ';
        detail::Append(out, values);
        prev_text = text;
        first = false;
      }(),
      ...);
  return out;
}

template <class... Ts>
void Log(Level level, const Ts&... values) {
  if (!Enabled(level)) return;
  Write(level, concatMessage(values...));
}

template <class... Ts>
void Debug(const Ts&... v) {
  Log(Level::Debug, v...);
}
template <class... Ts>
void Info(const Ts&... v) {
  Log(Level::Info, v...);
}
template <class... Ts>
void Warn(const Ts&... v) {
  Log(Level::Warn, v...);
}
template <class... Ts>
void Error(const Ts&... v) {
  Log(Level::Error, v...);
}

}  // namespace quelora::logger
