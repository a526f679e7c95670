// `release list`: shows the releases of the configured application.
#include <memory>

#include "cmd/endpoint.hpp"
#include "cmd/release_subcommands.hpp"
#include "cmd/runtime.hpp"
#include "config/config.hpp"
#include "release/releases.hpp"

namespace quelora::cmd {
namespace {

// The action: fetches the release list and prints it as a table, or as JSON; a reply that
// refuses the list is an error that names the service's code and msg.
Result<void> runList(bool json) {
  const config::BaseConfig& base = config::GlobalConfig->Base;
  release::ReleaseResponseData reply;
  if (auto r = release::DoList(ConfiguredEndpoint(), base.ProductType, base.AppToken, reply,
                               {CurrentRuntime().sleep, CurrentRuntime().now});
      !r) {
    return r;
  }
  if (auto refused = release::ListRefusal(reply, *CurrentRuntime().err))
    return Fail(cli::WorkNotDone(*refused, false));
  if (json) {
    *CurrentRuntime().out << release::ReleasesJson(reply);
  } else {
    release::printReleaseTable(reply, *CurrentRuntime().out);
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
