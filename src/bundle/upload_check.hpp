#pragma once
// The checks and defaults applied to the options of an `upload` run before any file is
// touched (everything but loading the configuration).

#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "bundle/upload_option.hpp"
#include "util/file.hpp"

namespace quelora::bundle {

// Turns a relative name into an absolute path beside the running program.
using PathResolver = std::function<Result<std::string>(const std::string&)>;
// Whether files may be created in a directory.
using WritableCheck = std::function<bool(const std::string&)>;

// Lower-cases the platform and refuses any but harmonyosnext ("platform not supported").
Result<void> CheckPlatform(bundle::UploadOption& opt);

// Refuses an output that is an existing file and defaults an empty one to "QueloraSymbol"
// beside the program when that folder (or, while it does not exist, the program's folder) is
// writable, else in the working directory; selects every kind of file when none is chosen;
// replaces a demangle batch size below 1 by symbols::kDefaultDemangleBatchSize and negative
// retries by 0.
Result<void> PrepareUploadOption(bundle::UploadOption& opt, const PathResolver& resolve,
                                 const WritableCheck& writable = util::IsWritableDir);

}  // namespace quelora::bundle
