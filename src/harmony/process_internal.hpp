#pragma once
// The pieces of Process, exposed for the tests.

#include <functional>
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

// What Process uses besides its arguments, replaceable by tests.
struct ProcessHooks {
  // The conversion of one shared object; empty: symbols::Parse.
  std::function<Result<void>(const symbols::ElfParseOption&)> convert;
  // The bound on conversions at once; null: SharedConversionLimiter().
  ConversionLimiter* limiter = nullptr;
  // Whether to show the status line; absent: when standard error is a terminal.
  std::optional<bool> showProgress;
};

Result<void> processWithHooks(const std::vector<std::string>& paths, UploadOption& option,
                              const ProcessHooks& hooks);

// Where a path argument points: an absolute one as it is; a relative one in the working
// directory `cwd`, or beside the program (`beside`, its earlier home) only when it exists
// there and not in `cwd`.
std::string resolveArgPath(const std::string& arg, const std::string& cwd,
                           const std::optional<std::string>& beside);

// True when the cleaned `path` is `root` or lies below it (both cleaned, absolute).
bool isInsideDir(const std::string& root, const std::string& path);

}  // namespace quelora::harmony
