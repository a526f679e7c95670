#pragma once
// Helpers of the collector tests: scratch directories, captured log lines, directory
// listings, project trees from tests/fixtures/harmony/make_project.py, ELF fixtures.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "logger/logger.hpp"

namespace quelora::harmony::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quelora-hos-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Debug level, no colours; the first call fixes it for the test program.
inline void initLog() {
  ::setenv("NO_COLOR", "1", 1);
  logger::InitLog("debug");
}

// The log lines written while `fn` runs, each as "LVL message" (the time stamp dropped).
inline std::vector<std::string> captureLog(const std::function<void()>& fn) {
  initLog();
  ::testing::internal::CaptureStderr();
  fn();
  const std::string text = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    const size_t sp = l.find(' ');
    std::string rest = sp == std::string::npos ? l : l.substr(sp + 1);
    const std::string tag = " [quelora-cli] ";
    if (rest.size() > 3 && rest.compare(3, tag.size(), tag) == 0) {
      rest = rest.substr(0, 3) + " " + rest.substr(3 + tag.size());
    }
    // The debug lines that name each place looked at are checked end to end; here they
    // would only bury the lines under test.
    if (rest.starts_with("DBG looking ") || rest.starts_with("DBG looked for ")) continue;
    lines.push_back(rest);
  }
  return lines;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The lines of `log` that begin with `prefix`.
inline std::vector<std::string> linesStarting(const std::vector<std::string>& log,
                                              const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : log) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

// Every file and directory below `root` (relative, "/"-separated, directories ending in "/"),
// sorted.
inline std::vector<std::string> listTree(const std::string& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_directory()) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// Writes a project tree at `dir` from a make_project.py spec (see that script).
inline void makeProject(const std::string& dir, const nlohmann::json& spec) {
  const std::string specPath = dir + ".spec.json";
  writeFile(specPath, spec.dump(2));
  const std::string cmd =
      std::string(QUELORA_PYTHON) + " " +
      shellQuote(std::string(QUELORA_SOURCE_DIR) + "/tests/fixtures/harmony/make_project.py") +
      " " + shellQuote(dir) + " --spec " + shellQuote(specPath) + " > /dev/null";
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
  fs::remove(specPath);
}

inline std::string elfFixture(const std::string& name) {
  return (fs::path(QUELORA_ELF_FIXTURE_DIR) / name).string();
}

#define REQUIRE_ELF_FIXTURES()                                                        \
  if (!std::filesystem::exists(                                                       \
          ::quelora::harmony::testing::elfFixture("x86_64-dwarf5.so"))) \
  GTEST_SKIP() << "ELF fixtures not built (needs clang-14 and lld): " << QUELORA_ELF_FIXTURE_DIR

}  // namespace quelora::harmony::testing
