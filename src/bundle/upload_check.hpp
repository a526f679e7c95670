#pragma once
// The checks and defaults applied to the options of an `upload` run before any file is
// touched (everything but loading the configuration).

#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "bundle/upload_option.hpp"

namespace quelora::bundle {

// Turns a relative name into an absolute path beside the running program.
using PathResolver = std::function<Result<std::string>(const std::string&)>;

// Lower-cases the platform and refuses any but harmonyosnext; fills an empty
// `product_type` (the global --product-type value) from the platform and refuses unknown
// types; refuses an output that is an existing file and defaults an empty one to
// "QueloraSymbol" beside the program; selects every kind of file when none is chosen;
// replaces a demangle batch size below 1 by symbols::kDefaultDemangleBatchSize and negative
// retries by 0.
Result<void> PrepareUploadOption(bundle::UploadOption& opt, std::string& product_type,
                                 const PathResolver& resolve);

// Relative path arguments are taken relative to the program's directory, which a binary
// shipped inside a project relies on. Users often mean the working directory, and a wrong
// guess only ends in "no files to collect", so this warns about each relative path that the
// working directory holds and the program's directory does not.
void WarnAboutRelativePaths(const std::vector<std::string>& paths);

}  // namespace quelora::bundle
