#pragma once
// Helpers shared by the elfparser tests: a debug-level logger without colours, captured
// standard error, temporary directories and whole-file reads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "logger/logger.hpp"

namespace quelora::elfparser::testing {

inline void initDebugLog() {
  ::setenv("NO_COLOR", "1", 1);
  logger::InitLog("debug");
}

// Runs `fn` and returns what it logged.
inline std::string captureLog(const std::function<void()>& fn) {
  initDebugLog();
  ::testing::internal::CaptureStderr();
  fn();
  return ::testing::internal::GetCapturedStderr();
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quelora-elf-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Number of log lines at `level` ("DBG", "INF", "WRN", "ERR") whose message starts with `prefix`.
inline int countLog(const std::string& log, const std::string& level, const std::string& prefix) {
  int n = 0;
  const std::string needle = " " + level + " [quelora-cli] " + prefix;
  for (size_t pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1)) ++n;
  return n;
}

}  // namespace quelora::elfparser::testing
