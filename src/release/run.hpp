#pragma once
// A whole `release upload` run, from the path arguments to the report.

#include <string>
#include <vector>

#include "base/error.hpp"
#include "release/candidates.hpp"
#include "release/send.hpp"

namespace quelora::release {

// How the run reports.
struct RunMode {
  bool DryRun = false;  // stop after the pairing and show what would be sent
  bool Json = false;    // context.out carries the JSON list alone; the rest goes to context.err
};

// "Analyzing files...", the candidates of `paths` (pairing warnings logged), then either the
// dry run's table and summary, or the list of files, "Begin uploading...", the uploads and
// the result table. Gives the number of candidates; fails only when the walk of the last path
// failed, before anything is sent (upload failures show in the table). The extraction
// directories of mini-program ZIPs are removed on every way out.
Result<size_t> UploadPaths(const UploadOptions& options, const CandidateSettings& settings,
                           const std::vector<std::string>& paths, RunMode mode,
                           const UploadContext& context);

}  // namespace quelora::release
