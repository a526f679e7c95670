// The `release` group: creating, listing and deleting releases and uploading files to them.
// Every command of the group needs a valid configuration, so the group loads it first.
#include "cmd/release.hpp"

#include "cmd/release_subcommands.hpp"
#include "config/config.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdRelease() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "release";
  cmd->Short = "Version related operations";
  cmd->PersistentPreRun = [](cli::Command&, const cli::Args&) { return config::LoadConfig(); };
  cmd->AddCommand(NewCmdReleaseNew());
  cmd->AddCommand(NewCmdReleaseList());
  cmd->AddCommand(NewCmdReleaseDelete());
  cmd->AddCommand(NewCmdReleaseUpload());
  return cmd;
}

}  // namespace quelora::cmd
