// The `release` group: creating, listing and deleting releases and uploading files to them.
// Every command of the group needs a valid configuration, so the group loads it first.
#include "cmd/release/release.hpp"

#include "cmd/release/subcommands.hpp"
#include "config/config.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdRelease() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "release";
  cmd->Short = "Version related operations";
  cmd->PersistentPreRun = [](cli::Command&, const cli::Args&) { return config::LoadConfig(); };
  cmd->AddCommand(release::NewCmdNew());
  cmd->AddCommand(release::NewCmdList());
  cmd->AddCommand(release::NewCmdDelete());
  cmd->AddCommand(release::NewCmdUpload());
  return cmd;
}

}  // namespace quelora::cmd
