#pragma once
// The options of one `upload` run. Filled from the command's flags and completed by its
// pre-run checks; the conductor reads them and hands the collector its part.

#include <cstdint>
#include <string>

#include "harmony/collect_option.hpp"

namespace quelora::bundle {

// The collector's part (versions, kinds, product, target, modules, packages) and the rest.
struct UploadOption : harmony::CollectOption {
  std::string Platform;
  std::string Output;
  bool RemoveOutput = false;
  bool NoUpload = false;
  int64_t DemangleBatchSize = 0;
  int64_t UploadRetries = 0;
};

}  // namespace quelora::bundle
