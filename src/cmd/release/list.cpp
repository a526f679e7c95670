// `release list`: shows the releases of the configured application.
#include <cstdio>
#include <cstdlib>

#include "cmd/release/subcommands.hpp"

namespace quelora::cmd::release {
namespace {

// The action: fetches the release list and prints it as a table.
void runList(cli::Command&, const cli::Args&) {
  std::fputs("Error: release list is not available yet\n", stderr);
  std::exit(1);
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdList() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Short = "Show release list";
  cmd->Run = runList;
  return cmd;
}

}  // namespace quelora::cmd::release
