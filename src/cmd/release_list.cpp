// `release list`: shows the releases of the configured application.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cmd/endpoint.hpp"
#include "cmd/release_subcommands.hpp"
#include "config/config.hpp"
#include "release/releases.hpp"

namespace quelora::cmd {
namespace {

// The action: fetches the release list and prints it as a table, or as JSON. The reply's
// code and msg are not looked at.
Result<void> runList(bool json) {
  const config::BaseConfig& base = config::GlobalConfig->Base;
  release::ReleaseResponseData reply;
  if (auto r = release::doList(ConfiguredEndpoint(), base.ProductType, base.AppToken, reply); !r) {
    return r;
  }
  if (json) {
    std::fputs(release::releasesJson(reply).c_str(), stdout);
  } else {
    release::printReleaseTable(reply);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdReleaseList() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Short = "Show release list";
  auto json = std::make_shared<bool>(false);
  cmd->Flags().Bool("json", "", json.get(), false,
                    "Print the releases as JSON on standard output.");
  cmd->Run = [json](cli::Command&, const cli::Args&) { return runList(*json); };
  return cmd;
}

}  // namespace quelora::cmd
