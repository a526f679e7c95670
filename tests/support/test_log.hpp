#pragma once
// What the code under test logs: the logger at debug level without colours, and the lines
// written to standard error while a piece of code runs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "logger/logger.hpp"

namespace quelora::testsupport {

// Debug level, no colours; the first call fixes the level for the test program.
inline void InitDebugLog() {
#ifdef _WIN32
  _putenv_s("NO_COLOR", "1");
#else
  ::setenv("NO_COLOR", "1", 1);
#endif
  logger::InitLog("debug", false);
}

// Runs `fn` with the debug log and returns what it wrote to standard error.
inline std::string CaptureLog(const std::function<void()>& fn) {
  InitDebugLog();
  ::testing::internal::CaptureStderr();
  fn();
  return ::testing::internal::GetCapturedStderr();
}

// Each log line of `text` as "LVL message" (time stamp, tag and colours dropped); other lines
// as they are.
inline std::vector<std::string> LogLines(const std::string& text) {
  static const std::regex colour("\x1b\\[[0-9;]*m");
  static const std::regex line(R"(\S+ (DBG|INF|WRN|ERR) \[quelora-cli\] (.*))");
  std::vector<std::string> out;
  std::istringstream in(std::regex_replace(text, colour, ""));
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    out.push_back(std::regex_match(l, m, line) ? m[1].str() + " " + m[2].str() : l);
  }
  return out;
}

// The log lines (LogLines) written while `fn` runs.
inline std::vector<std::string> CaptureLogLines(const std::function<void()>& fn) {
  return LogLines(CaptureLog(fn));
}

}  // namespace quelora::testsupport
