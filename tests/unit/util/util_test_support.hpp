#pragma once
// Helpers shared by the util unit tests: file modes, running a command, describing a ZIP.
// Scratch directories and small files come from tests/support.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.hpp"

namespace quelora::util::testing {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// The description of an archive by Python's zipfile (see zip_describe.py).
inline CommandResult DescribeZip(const std::string& zipPath, int dataLimit = 64) {
  return RunCommand("python3 " +
                    Quote(std::string(QUELORA_SOURCE_DIR) + "/tests/unit/util/zip_describe.py") +
                    " " + Quote(zipPath) + " " + std::to_string(dataLimit));
}

}  // namespace quelora::util::testing
