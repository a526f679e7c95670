#pragma once
// Helpers of the collector tests (scratch directories, files and log capture come from
// tests/support): directory listings, project trees from tests/fixtures/harmony/make_project.py,
// ELF fixtures.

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

#include "harmony/collect.hpp"
#include "logger/logger.hpp"
#include "support/collect_reference.hpp"
#include "support/test_files.hpp"
#include "support/test_log.hpp"

namespace quelora::harmony::testing {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The log lines written while `fn` runs, each as "LVL message".
inline std::vector<std::string> captureLog(const std::function<void()>& fn) {
  std::vector<std::string> lines;
  for (std::string& line : testsupport::CaptureLogLines(fn)) {
    // The debug lines that name each place looked at are checked end to end; here they
    // would only bury the lines under test.
    if (line.starts_with("DBG looking ") || line.starts_with("DBG looked for ")) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}
using testsupport::InitDebugLog;

}  // namespace quelora::harmony::testing

namespace quelora::harmony {

// The collector's options with the collection directory, as the tests hand them around.
struct UploadOption : CollectOption {
  std::string Output;
};

// The collection of `paths` into option.Output with every shared object converted at once,
// filling the versions as the upload does.
inline Result<void> Process(const std::vector<std::string>& paths, UploadOption& option) {
  auto collected = testsupport::CollectAndConvert(paths, option, option.Output);
  if (!collected) return Fail(collected.error());
  option.AppVersion = collected->AppVersion;
  option.BuildId = collected->BuildId;
  return {};
}

}  // namespace quelora::harmony

namespace quelora::harmony::testing {

// Options that collect every kind into `out` (created) for product and target "default".
inline harmony::UploadOption allKinds(const std::string& out) {
  harmony::UploadOption o;
  o.SourceMap = o.NameCache = o.Symbol = true;
  o.Product = "default";
  o.Target = "default";
  o.Output = out;
  fs::create_directories(out);
  return o;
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
  WriteFile(specPath, spec.dump(2));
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

#define REQUIRE_ELF_FIXTURES()                                                               \
  if (!std::filesystem::exists(::quelora::harmony::testing::elfFixture("x86_64-dwarf5.so"))) \
  GTEST_SKIP() << "ELF fixtures not built (needs clang-14 and lld): " << QUELORA_ELF_FIXTURE_DIR

}  // namespace quelora::harmony::testing
