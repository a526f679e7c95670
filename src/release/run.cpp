#include "release/run.hpp"

#include <algorithm>
#include <iostream>

#include "logger/logger.hpp"
#include "platform/interrupt.hpp"
#include "release/report.hpp"
#include "util/shown_text.hpp"

namespace quelora::release {
namespace {

// "Error: <why>", each line shown as the stream allows: the texts hold paths from the disk.
void printShortfall(const std::string& why, std::ostream& err) {
  size_t start = 0;
  for (bool first = true; start <= why.size(); first = false) {
    const size_t end = std::min(why.find('\n', start), why.size());
    err << (first ? "Error: " : "") << util::ShownText(why.substr(start, end - start), err) << "\n";
    start = end + 1;
  }
  err << std::flush;
}

}  // namespace

Result<RunOutcome> UploadPaths(const UploadOptions& options, const CandidateSettings& settings,
                               const std::vector<std::string>& paths, RunMode mode,
                               const UploadContext& context) {
  std::ostream& err = context.err != nullptr ? *context.err : std::cerr;
  std::ostream& results = context.out != nullptr ? *context.out : std::cout;
  // With JSON, the results stream carries the list alone.
  std::ostream& out = mode.Json ? err : results;

  out << "Analyzing files...\n" << std::flush;
  ExtractionDirs extraction(err);
  Candidates found = FilesFromArgs(paths, extraction.list(), settings, out, err);
  if (platform::Interrupted()) return RunOutcome{found.Files.size(), "interrupted"};
  for (const std::string& warning : found.Warnings) logger::Warn(warning);

  if (mode.DryRun) {
    if (mode.Json) {
      results << dryRunJson(found.Files) << std::flush;
    } else {
      printDryRun(found.Files, out);
    }
    printDryRunSummary(found.Files, out);
    RunOutcome outcome{found.Files.size(), std::nullopt};
    if (found.Files.empty()) outcome.Shortfall = "nothing to upload";
    outcome.Shortfall = JoinShortfalls(outcome.Shortfall, LeftOutMessage(found.LeftOut));
    if (!found.LeftOut.empty()) printShortfall(*outcome.Shortfall, err);
    return outcome;
  }

  printFilesToUpload(found.Files, out);
  out << "Begin uploading...\n" << std::flush;
  UploadContext sending = context;
  sending.out = &out;
  const UploadOutcome outcome = Upload(options, found.Files, sending);
  if (platform::Interrupted()) return RunOutcome{found.Files.size(), "interrupted"};
  if (mode.Json) {
    results << uploadResultsJson(found.Files, outcome.Results) << std::flush;
  } else {
    printUploadResults(outcome.Results, out);
  }
  extraction.Remove();
  out.flush();
  RunOutcome done{found.Files.size(),
                  JoinShortfalls(found.Files.empty() ? NothingFoundMessage(paths, settings)
                                                     : FailedUploadsMessage(outcome.Results),
                                 LeftOutMessage(found.LeftOut))};
  if (done.Shortfall) printShortfall(*done.Shortfall, err);
  return done;
}

}  // namespace quelora::release
