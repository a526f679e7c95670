// `release new <name>`: creates a release on the service.
#include <cstdio>
#include <cstdlib>

#include "cmd/release/subcommands.hpp"

namespace quelora::cmd::release {
namespace {

// The action: creates the release named by the first argument.
void runNew(cli::Command&, const cli::Args&) {
  std::fputs("Error: release new is not available yet\n", stderr);
  std::exit(1);
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdNew() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "new";
  cmd->Short = "Create a new release";
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.empty()) return Fail("release name must be set");
    return {};
  };
  cmd->Run = runNew;
  return cmd;
}

}  // namespace quelora::cmd::release
