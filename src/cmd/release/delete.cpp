// `release delete <name>`: removes a release from the service.
#include <cstdio>
#include <cstdlib>

#include "cmd/release/subcommands.hpp"

namespace quelora::cmd::release {
namespace {

// The action: deletes the release named by the first argument.
void runDelete(cli::Command&, const cli::Args&) {
  std::fputs("Error: release delete is not available yet\n", stderr);
  std::exit(1);
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdDelete() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete";
  cmd->Short = "Delete a release";
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.empty()) return Fail("release name must be set");
    return {};
  };
  cmd->Run = runDelete;
  return cmd;
}

}  // namespace quelora::cmd::release
