#pragma once
// The pieces of Process, exposed for the tests.

#include <optional>
#include <string>
#include <vector>

#include "harmony/collect.hpp"
#include "harmony/harmonyosnext.hpp"
#include "bundle/upload_option.hpp"

namespace quelora::harmony {

// The options of the `upload` run that the collector reads and completes.
using UploadOption = bundle::UploadOption;

// True when `name` may be the project of the run: the first name given is kept in
// `projectName` and only it is accepted afterwards (a refusal is logged).
bool EnsureUniqueProject(std::string& projectName, const std::string& name);

// True when `module` is present and passes the --module and --package filters of `option`
// (an absent list is no filter; a present, empty one admits nothing).
bool shouldCollectModule(const std::optional<HModule>& module, const UploadOption& option);

// Fills option.AppVersion and option.BuildId from `app` where they are empty.
void setUploadOption(UploadOption& option, const HApp& app);

// Process with what the tests replace: the context's conversion (empty: symbols::Parse), its
// limiter (null: SharedConversionLimiter()) and its progress (null: a status line of its own,
// shown when standard error is a terminal).
Result<void> processWith(const std::vector<std::string>& paths, UploadOption& option,
                         const CollectContext& context);

// True when the cleaned `path` is `root` or lies below it (both cleaned, absolute).
bool isInsideDir(const std::string& root, const std::string& path);

}  // namespace quelora::harmony
