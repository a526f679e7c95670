#pragma once
// Helpers shared by the elfparser tests: a debug-level logger without colours and counting
// its lines; scratch directories and files come from tests/support.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "logger/logger.hpp"
#include "support/test_files.hpp"
#include "support/test_log.hpp"

namespace quelora::symbols::testing {

inline void initDebugLog() { testsupport::InitDebugLog(); }

// Runs `fn` and returns what it logged.
inline std::string captureLog(const std::function<void()>& fn) { return testsupport::CaptureLog(fn); }

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Number of log lines at `level` ("DBG", "INF", "WRN", "ERR") whose message starts with `prefix`.
inline int countLog(const std::string& log, const std::string& level, const std::string& prefix) {
  int n = 0;
  const std::string needle = " " + level + " [quelora-cli] " + prefix;
  for (size_t pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1))
    ++n;
  return n;
}

}  // namespace quelora::symbols::testing
