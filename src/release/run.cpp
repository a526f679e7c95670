#include "release/run.hpp"

#include <algorithm>
#include <ostream>

#include "logger/logger.hpp"
#include "platform/interrupt.hpp"
#include "release/report.hpp"

namespace quelora::release {
Result<RunOutcome> UploadPaths(const UploadOptions& options,
                               const webbuild::CandidateSettings& settings,
                               const std::vector<std::string>& paths, RunMode mode,
                               const service::Context& context, std::ostream& results,
                               std::ostream& err) {
  // With JSON, the results stream carries the list alone.
  std::ostream& out = mode.Json ? err : results;

  out << "Analyzing files...\n" << std::flush;
  webbuild::ExtractionDirs extraction(err);
  webbuild::Candidates found =
      webbuild::FilesFromArgs(paths, extraction.List(), settings, out, err);
  if (platform::Interrupted()) return RunOutcome{found.Files.size(), "interrupted"};
  for (const std::string& warning : found.Warnings) logger::Warn(warning);

  if (mode.DryRun) {
    if (mode.Json) {
      results << DryRunJson(found.Files) << std::flush;
    } else {
      PrintDryRun(found.Files, out);
    }
    PrintDryRunSummary(found.Files, out);
    RunOutcome outcome{found.Files.size(), std::nullopt};
    if (found.Files.empty()) outcome.Shortfall = "nothing to upload";
    outcome.Shortfall = JoinShortfalls(outcome.Shortfall, webbuild::LeftOutMessage(found.LeftOut));
    // What could not be read is said even here: the list is not all there is.
    outcome.ShowShortfall = !found.LeftOut.empty();
    return outcome;
  }

  printFilesToUpload(found.Files, out);
  out << "Begin uploading...\n" << std::flush;
  const UploadOutcome outcome = Upload(options, found.Files, context, out);
  if (platform::Interrupted()) return RunOutcome{found.Files.size(), "interrupted"};
  if (mode.Json) {
    results << UploadResultsJson(found.Files, outcome.Results) << std::flush;
  } else {
    printUploadResults(outcome.Results, out);
  }
  extraction.Remove();
  out.flush();
  RunOutcome done{
      found.Files.size(),
      JoinShortfalls(found.Files.empty() ? NothingFoundMessage(paths, settings)
                                         : FailedUploadsMessage(outcome.Results, context.Sources),
                     webbuild::LeftOutMessage(found.LeftOut)),
      true};
  return done;
}

}  // namespace quelora::release
