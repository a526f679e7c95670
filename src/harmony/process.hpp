#pragma once
// The entry of the HarmonyOS NEXT collector.

#include <string>
#include <vector>

#include "base/error.hpp"
#include "bundle/upload_option.hpp"

namespace quelora::harmony {

// The options of the `upload` run that the collector reads and completes.
using UploadOption = bundle::UploadOption;

// Collects the debug information of `paths` (projects, modules or plain directories) into the
// sub-directories "hSourceMap", "nameCache" and "hSymbol" of option.Output, the collection
// directory, which the caller has created. Fills option.AppVersion and option.BuildId from the
// project when they are empty, and replaces every "/" of the option.Packages values by "+".
// Fails with the directory-creation error when a sub-directory cannot be made, and with
// "no files to collect" when nothing was collected; everything else is logged and passed over.
// On a terminal, a status line counts the files while the collection jobs run.
Result<void> Process(const std::vector<std::string>& paths, bundle::UploadOption& option);

}  // namespace quelora::harmony
