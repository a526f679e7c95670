#pragma once
// Helpers shared by the configuration tests: a scratch directory, a fake environment.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "config/config_file.hpp"
#include "support/test_files.hpp"

namespace quelora::config::testing {

// A scratch directory (tests/support) that also writes files and makes folders below it.
class ScratchDir : public testsupport::TempDir {
 public:
  std::filesystem::path Write(const std::string& rel, const std::string& text) const {
    auto p = path() / rel;
    testsupport::WriteFile(p, text);
    return p;
  }
  std::filesystem::path Mkdir(const std::string& rel) const {
    auto p = path() / rel;
    std::filesystem::create_directories(p);
    return p;
  }
};

inline EnvLookup FakeEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

using testsupport::ReadFile;

}  // namespace quelora::config::testing
