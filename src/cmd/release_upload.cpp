// `release upload <release> <path>...`: attaches source maps or chosen files to a release.
#include <memory>
#include <string>

#include "cmd/endpoint.hpp"
#include "cmd/release_subcommands.hpp"
#include "cmd/runtime.hpp"
#include "config/config.hpp"
#include "release/report.hpp"
#include "release/run.hpp"

namespace quelora::cmd {
namespace {

struct UploadFlags {
  bool sourcemap = false;
  bool no_overwrite = false;
  std::string ext;
  bool dry_run = false;
  bool json = false;
};

// The action: uploads the candidates of the paths and prints the results, or with --dry-run
// shows what would be sent. Upload failures show in the table; the run ends with status 0
// whatever they were. A dry run that finds nothing was not done.
Result<void> runUpload(const UploadFlags& flags, cli::Command&, const cli::Args& args) {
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

  release::UploadContext context;
  context.endpoint = ConfiguredEndpoint();
  context.client = runtime().client;
  context.sleep = runtime().sleep;
  context.out = runtime().out;
  context.err = runtime().err;
  const Result<size_t> found = release::UploadPaths(
      options, settings, {args.begin() + 1, args.end()}, {flags.dry_run, flags.json}, context);
  if (!found) return Fail(found.error());
  if (flags.dry_run && *found == 0) return Fail(cli::WorkNotDone("nothing to upload"));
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
