// `release upload <release> <path>...`: attaches source maps or chosen files to a release.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cmd/release_subcommands.hpp"
#include "platform/interrupt.hpp"
#include "release/report.hpp"
#include "release/run.hpp"

namespace quelora::cmd {
namespace {

struct UploadFlags {
  bool sourcemap = false;
  bool no_overwrite = false;
  bool allow_failure = false;
  std::string ext;
  int64_t max_extracted_size = 0;
  bool dry_run = false;
  bool json = false;
};

constexpr const char* kExamples =
    "  # the source maps of a web build, each paired with its JavaScript file\n"
    "  quelora-cli release upload 1.2.0 ./dist --sourcemap\n"
    "\n"
    "  # chosen extensions (each starts with a dot)\n"
    "  quelora-cli release upload 1.2.0 ./dist --ext .js,.map";

// The action: uploads the candidates of the paths and prints the results, or with --dry-run
// shows what would be sent. Every file is tried; a run that found nothing or failed any file
// says so after the table and fails (unless --allow-failure).
Result<void> runUpload(Session& session, const UploadFlags& flags, const cli::Args& args) {
  const config::BaseConfig& base = session.Settings().Values.Base;
  release::UploadOptions options;
  options.ReleaseName = args.at(0);
  options.ProductType = base.ProductType;
  options.AppToken = base.AppToken;
  options.Overwrite = !flags.no_overwrite;

  webbuild::CandidateSettings settings;
  settings.SourceMap = flags.sourcemap;
  settings.Extensions = release::SplitExtensions(flags.ext);
  settings.ProductType = options.ProductType;
  settings.MaxExtractedSize = static_cast<uint64_t>(flags.max_extracted_size);

  // Ctrl-C or SIGTERM stops the walk and the uploads; the extraction directories go with the
  // run (Execute gives 130/143).
  const platform::InterruptScope interrupts;
  const Result<release::RunOutcome> run =
      release::UploadPaths(options, settings, {args.begin() + 1, args.end()},
                           {flags.dry_run, flags.json}, session.Service(), std::cout, std::cerr);
  if (!run) return Fail(run.error());
  if (!run->Shortfall) return {};
  // Said even when failures are allowed: the report must not look complete.
  if (run->ShowShortfall) {
    cli::WriteErrorLine(std::cerr, *run->Shortfall);
    std::cerr.flush();
  }
  if (flags.allow_failure) return {};
  return Fail(cli::WorkNotDone(*run->Shortfall));
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdReleaseUpload(Session& session) {
  auto cmd = std::make_unique<cli::Command>();
  // The action owns the flag values, so they live as long as the command.
  auto flags = std::make_shared<UploadFlags>();
  cmd->Use = "upload <release> <path>...";
  cmd->Short = "Upload files to the specified release.";
  cmd->Example = kExamples;
  cmd->Flags().Bool("sourcemap", "", &flags->sourcemap, false, "Analyze and upload sourcemap.");
  cmd->Flags().Bool("no-overwrite", "", &flags->no_overwrite, false,
                    "Don't overwrite existing files of the same path/name.");
  cmd->Flags().String("ext", "", &flags->ext, "", "Set extensions of upload files.");
  cmd->Flags().Bool("allow-failure", "", &flags->allow_failure, false,
                    "Exit with status 0 even if files were not found or not uploaded.");
  cmd->Flags().Int("max-extracted-size", "", &flags->max_extracted_size, 0,
                   "Set the bytes a mini-program ZIP may unpack to (default: 100 times its size, "
                   "at most 1 GiB).");
  cmd->Flags().Bool("dry-run", "", &flags->dry_run, false,
                    "Show what would be uploaded and send nothing (no beacon or tokens needed).");
  cmd->Flags().Bool("json", "", &flags->json, false,
                    "Print the result as JSON on standard output (messages go to standard error).");
  cmd->ArgsArePaths = true;
  // A dry run sends nothing, so it needs no beacon or tokens.
  cmd->PreRun = [&session, flags](cli::Command&, const cli::Args&) {
    return session.ReadConfiguration(flags->dry_run ? ConfigNeed::Read : ConfigNeed::Service);
  };
  cmd->PreRunCheck = [flags](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.size() < 2) return Fail("both the release and the files to be uploaded must be set");
    if (flags->max_extracted_size < 0) return Fail("--max-extracted-size must not be negative");
    return {};
  };
  cmd->Run = [&session, flags](cli::Command&, const cli::Args& args) {
    return runUpload(session, *flags, args);
  };
  return cmd;
}

}  // namespace quelora::cmd
