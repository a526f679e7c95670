#pragma once
// What the collector reads of an `upload` run's options.

#include <optional>
#include <string>
#include <vector>

namespace quelora::harmony {

struct CollectOption {
  std::string AppVersion;  // empty: the project's
  std::string BuildId;     // empty: the project's
  // Which kinds of files to collect.
  bool SourceMap = false;
  bool NameCache = false;
  bool Symbol = false;
  std::string Product;
  std::string Target;
  // Absent until the option is used; an empty list is not the same as an absent one.
  std::optional<std::vector<std::string>> Modules;
  std::optional<std::vector<std::string>> Packages;
};

}  // namespace quelora::harmony
