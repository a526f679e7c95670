// The `release` group: creating, listing and deleting releases and uploading files to them.
// Every command of the group needs a valid configuration, so the group loads it first; a
// dry run, which sends nothing, reads it without requiring a beacon or tokens.
#include "cmd/release.hpp"

#include "cmd/release_subcommands.hpp"
#include "config/config.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdRelease() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "release";
  cmd->Short = "Version related operations";
  cmd->PersistentPreRun = [](cli::Command& run, const cli::Args&) -> Result<void> {
    if (const cli::Flag* dry = run.Flags().Lookup("dry-run");
        dry != nullptr && dry->boolean != nullptr && *dry->boolean) {
      config::ReadConfig();
      return {};
    }
    return config::LoadConfig();
  };
  cmd->AddCommand(NewCmdReleaseNew());
  cmd->AddCommand(NewCmdReleaseList());
  cmd->AddCommand(NewCmdReleaseDelete());
  cmd->AddCommand(NewCmdReleaseUpload());
  return cmd;
}

}  // namespace quelora::cmd
