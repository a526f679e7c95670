// The `release` group: creating, listing and deleting releases and uploading files to them.
#include "cmd/release.hpp"

#include "cmd/release_subcommands.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdRelease(Session& session) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "release";
  cmd->Short = "Version related operations";
  cmd->AddCommand(NewCmdReleaseNew(session));
  cmd->AddCommand(NewCmdReleaseList(session));
  cmd->AddCommand(NewCmdReleaseDelete(session));
  cmd->AddCommand(NewCmdReleaseUpload(session));
  return cmd;
}

}  // namespace quelora::cmd
