#pragma once
// The options of one `upload` run. Filled from the command's flags, completed by its
// pre-run checks, then passed by reference to the bundle pipeline and the collector, which
// may change Output, AppVersion, BuildId and the Packages values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelora::bundle {

struct UploadOption {
  std::string AppVersion;
  std::string BuildId;
  std::string Platform;
  // Which kinds of files to collect.
  bool SourceMap = false;
  bool NameCache = false;
  bool Symbol = false;
  std::string Product;
  std::string Target;
  // Absent until the option is used; an empty list is not the same as an absent one.
  std::optional<std::vector<std::string>> Modules;
  std::optional<std::vector<std::string>> Packages;
  std::string Output;
  bool RemoveOutput = false;
  bool NoUpload = false;
  int64_t DemangleBatchSize = 0;
  int64_t UploadRetries = 0;
  // Filled by the run: the files (or walked paths) that could not be read, copied or converted
  // and so are not in the bundle.
  std::vector<std::string> LeftOut;
};

}  // namespace quelora::bundle
