// `release list`: shows the releases of the configured application.
#include <cstdio>
#include <cstdlib>

#include "cmd/release/releases.hpp"
#include "cmd/release/subcommands.hpp"
#include "config/config.hpp"

namespace quelora::cmd::release {
namespace {

// The action: fetches the release list and prints it as a table. The reply's code and msg
// are not looked at.
Result<void> runList(cli::Command&, const cli::Args&) {
  const config::BaseConfig& base = config::GlobalConfig->Base;
  ReleaseResponseData reply;
  if (auto r = api::Request(ConfiguredEndpoint(), "GET", ListPath(base.ProductType, base.AppToken),
                            std::nullopt, reply);
      !r) {
    return r;
  }
  printReleaseTable(reply);
  return {};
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
