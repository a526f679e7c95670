// `release list`: shows the releases of the configured application.
#include "cmd/endpoint.hpp"
#include "cmd/release_subcommands.hpp"
#include "cmd/runtime.hpp"
#include "config/config.hpp"
#include "release/releases.hpp"

namespace quelora::cmd {
namespace {

// The action: fetches the release list and prints it as a table. The reply's code and msg
// are not looked at.
Result<void> runList(cli::Command&, const cli::Args&) {
  const config::BaseConfig& base = config::GlobalConfig->Base;
  release::ReleaseResponseData reply;
  if (auto r = release::doList(ConfiguredEndpoint(), base.ProductType, base.AppToken, reply); !r) {
    return r;
  }
  release::printReleaseTable(reply, *runtime().out);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdReleaseList() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Short = "Show release list";
  cmd->Run = runList;
  return cmd;
}

}  // namespace quelora::cmd
