// `release upload <release> <path>...`: attaches source maps or chosen files to a release.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cmd/release/subcommands.hpp"

namespace quelora::cmd::release {
namespace {

struct UploadFlags {
  bool sourcemap = false;
  bool no_overwrite = false;
  std::string ext;
};

// The action: gathers the candidates from the paths, uploads them and prints the results.
Result<void> runUpload(const UploadFlags&, cli::Command&, const cli::Args&) {
  return Fail("release upload is not available yet");
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdUpload() {
  auto cmd = std::make_unique<cli::Command>();
  // The action owns the flag values, so they live as long as the command.
  auto flags = std::make_shared<UploadFlags>();
  cmd->Use = "upload";
  cmd->Short = "Upload files to the specified release.";
  cmd->Flags().Bool("sourcemap", "", &flags->sourcemap, false, "Analyze and upload sourcemap.");
  cmd->Flags().Bool("no-overwrite", "", &flags->no_overwrite, false,
                    "Don't overwrite existing files of the same path/name.");
  cmd->Flags().String("ext", "", &flags->ext, "", "Set extensions of upload files.");
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.size() < 2) return Fail("both the release and the files to be uploaded must be set");
    return {};
  };
  cmd->Run = [flags](cli::Command& c, const cli::Args& args) {
    return runUpload(*flags, c, args);
  };
  return cmd;
}

}  // namespace quelora::cmd::release
