// `release upload <release> <path>...`: attaches source maps or chosen files to a release.
#include <iostream>
#include <memory>
#include <string>

#include "cmd/endpoint.hpp"
#include "cmd/release_subcommands.hpp"
#include "cmd/runtime.hpp"
#include "config/config.hpp"
#include "logger/logger.hpp"
#include "platform/interrupt.hpp"
#include "release/candidates.hpp"
#include "release/report.hpp"

namespace quelora::cmd {
namespace {

struct UploadFlags {
  bool sourcemap = false;
  bool no_overwrite = false;
  std::string ext;
  bool dry_run = false;
  bool json = false;
};

// The action: gathers the candidates from the paths, uploads them and prints the results.
// Upload failures show in the table; the run ends with status 0 whatever they were. The
// extraction directories are removed on every way out, also when the last walk failed.
// A dry run stops after the pairing and shows what would be sent. With --json, standard
// output carries the JSON list alone and everything else goes to standard error.
Result<void> runUpload(const UploadFlags& flags, cli::Command&, const cli::Args& args) {
  // Ctrl-C or SIGTERM stops the walk and the uploads; the extraction directories go with
  // `extraction` (Execute gives 130/143).
  const platform::InterruptScope interrupts;
  std::ostream& out = flags.json ? std::cerr : std::cout;
  std::ostream& err = std::cerr;
  const config::BaseConfig* base = config::GlobalConfig ? &config::GlobalConfig->Base : nullptr;

  release::UploadOptions options;
  options.ReleaseName = args.at(0);
  options.ProductType = base != nullptr ? base->ProductType : "";
  options.AppToken = base != nullptr ? base->AppToken : "";
  options.Overwrite = !flags.no_overwrite;

  release::CandidateSettings settings;
  settings.SourceMap = flags.sourcemap;
  settings.Extensions = release::splitExtensions(flags.ext);
  settings.ProductType = options.ProductType;

  out << "Analyzing files...\n" << std::flush;
  release::ExtractionDirs extraction(err);
  const std::vector<std::string> paths(args.begin() + 1, args.end());
  release::Candidates found = release::FilesFromArgs(paths, extraction.list(), settings, out, err);
  if (platform::Interrupted()) return {};
  if (found.Err) return std::unexpected(*found.Err);
  for (const std::string& warning : found.Warnings) logger::Warn(warning);

  if (flags.dry_run) {
    if (flags.json) {
      std::cout << release::dryRunJson(found.Files) << std::flush;
    } else {
      release::printDryRun(found.Files, out);
    }
    release::printDryRunSummary(found.Files, out);
    if (found.Files.empty()) return Fail(cli::WorkNotDone("nothing to upload"));
    return {};
  }

  release::printFilesToUpload(found.Files, out);
  out << "Begin uploading...\n" << std::flush;

  release::UploadContext context;
  context.endpoint = ConfiguredEndpoint();
  context.client = runtime().client;
  context.wait = runtime().wait;
  context.out = &out;
  context.on_failed_attempt = [](const release::FileForUpload& file, int attempt, const Error* error,
                                 int64_t code) {
    if (error != nullptr) {
      logger::Debug("upload attempt ", attempt + 1, " of ", file.Path, " failed: ", *error);
    } else {
      logger::Debug("upload attempt ", attempt + 1, " of ", file.Path, " refused, code: ", code);
    }
  };
  const release::UploadOutcome outcome = release::Upload(options, found.Files, context);
  if (platform::Interrupted()) return {};

  if (flags.json) {
    std::cout << release::uploadResultsJson(found.Files, outcome.Results) << std::flush;
  } else {
    release::printUploadResults(outcome.Results, out);
  }
  extraction.Remove();
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdReleaseUpload() {
  auto cmd = std::make_unique<cli::Command>();
  // The action owns the flag values, so they live as long as the command.
  auto flags = std::make_shared<UploadFlags>();
  cmd->Use = "upload";
  cmd->Short = "Upload files to the specified release.";
  cmd->Flags().Bool("sourcemap", "", &flags->sourcemap, false, "Analyze and upload sourcemap.");
  cmd->Flags().Bool("no-overwrite", "", &flags->no_overwrite, false,
                    "Don't overwrite existing files of the same path/name.");
  cmd->Flags().String("ext", "", &flags->ext, "", "Set extensions of upload files.");
  cmd->Flags().Bool("dry-run", "", &flags->dry_run, false,
                    "Show what would be uploaded and send nothing (no beacon or tokens needed).");
  cmd->Flags().Bool("json", "", &flags->json, false,
                    "Print the result as JSON on standard output (messages go to standard error).");
  cmd->ArgsArePaths = true;
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.size() < 2) return Fail("both the release and the files to be uploaded must be set");
    return {};
  };
  cmd->Run = [flags](cli::Command& c, const cli::Args& args) { return runUpload(*flags, c, args); };
  return cmd;
}

}  // namespace quelora::cmd
