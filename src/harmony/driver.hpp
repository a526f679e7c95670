#pragma once
// The pieces of the collection driver (Collect, driver.cpp), exposed for the tests.

#include <optional>
#include <string>
#include <vector>

#include "harmony/harmonyosnext.hpp"
#include "harmony/jobs.hpp"

namespace quelora::harmony {

// True when `name` may be the project of the run: the first name given is kept in
// `project_name` and only it is accepted afterwards (a refusal is logged).
bool EnsureUniqueProject(std::string& project_name, const std::string& name);

// True when `module` is present and passes the --module and --package filters of `option`
// (an absent list is no filter; a present, empty one admits nothing).
bool shouldCollectModule(const std::optional<HModule>& module, const CollectOption& option);

// Fills option.AppVersion and option.BuildId from `app` where they are empty.
void setUploadOption(CollectOption& option, const HApp& app);

// Where a path argument points: an absolute one as it is; a relative one in the working
// directory `cwd`, or beside the program (`beside`, its earlier home) only when it exists
// there and not in `cwd`.
std::string ResolveArgPath(const std::string& arg, const std::string& cwd,
                           const std::optional<std::string>& beside);

}  // namespace quelora::harmony
