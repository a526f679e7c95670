// `release list`: shows the releases of the configured application.
#include <cstdio>
#include <cstdlib>

#include "cmd/endpoint.hpp"
#include "cmd/release_subcommands.hpp"
#include "config/config.hpp"
#include "release/releases.hpp"

namespace quelora::cmd {
namespace {

// The action: fetches the release list and prints it as a table; a reply that refuses the
// list is an error that names the service's code and msg.
Result<void> runList(cli::Command&, const cli::Args&) {
  const config::BaseConfig& base = config::GlobalConfig->Base;
  release::ReleaseResponseData reply;
  if (auto r = release::doList(ConfiguredEndpoint(), base.ProductType, base.AppToken, reply); !r) {
    return r;
  }
  if (auto refused = release::ListRefusal(reply)) return Fail(cli::WorkFailedError(*refused));
  release::printReleaseTable(reply);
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
