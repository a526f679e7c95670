#pragma once
// A whole `release upload` run, from the path arguments to the report.

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "release/send.hpp"
#include "service/context.hpp"
#include "webbuild/candidates.hpp"

namespace quelora::release {

// How the run reports.
struct RunMode {
  bool DryRun = false;  // stop after the pairing and show what would be sent
  bool Json = false;    // `out` carries the JSON list alone; the rest goes to `err`
};

// What a run did: how many candidates it found and, when the work was not done, why.
struct RunOutcome {
  size_t Found = 0;
  std::optional<std::string> Shortfall;  // nothing found, or files that were not uploaded
  // The shortfall is the run's error line (after an upload); a dry run or an interrupted run
  // has said what it has to say.
  bool ShowShortfall = false;
};

// "Analyzing files...", the candidates of `paths` (pairing warnings logged), then either the
// dry run's table and summary, or the list of files, "Begin uploading...", the uploads, the
// result table; when anything was not uploaded, nothing was found or something could not be
// read or unpacked, the outcome says why (the caller reports it). Every file that can be read
// is tried. The extraction directories of mini-program ZIPs are removed on
// every way out.
Result<RunOutcome> UploadPaths(const UploadOptions& options,
                               const webbuild::CandidateSettings& settings,
                               const std::vector<std::string>& paths, RunMode mode,
                               const service::Context& context, std::ostream& out,
                               std::ostream& err);

}  // namespace quelora::release
