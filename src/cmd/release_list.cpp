// `release list`: shows the releases of the configured application.
#include <iostream>
#include <memory>

#include "cmd/release_subcommands.hpp"
#include "release/releases.hpp"

namespace quelora::cmd {
namespace {

// The action: fetches the release list and prints it as a table, or as JSON; a reply that
// refuses the list is an error that names the service's code and msg.
Result<void> runList(Session& session, bool json) {
  const config::BaseConfig& base = session.Settings().Values.Base;
  release::ReleaseResponseData reply;
  if (auto r = release::DoList(session.Service(), base.ProductType, base.AppToken, reply); !r) {
    return r;
  }
  if (auto refused = release::ListRefusal(reply, std::cerr)) {
    return Fail(cli::WorkNotDone(*refused, false));
  }
  if (json) {
    std::cout << release::ReleasesJson(reply);
  } else {
    release::printReleaseTable(reply, std::cout);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdReleaseList(Session& session) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Short = "Show release list";
  auto json = std::make_shared<bool>(false);
  cmd->Flags().Bool("json", "", json.get(), false,
                    "Print the releases as JSON on standard output.");
  cmd->PreRun = [&session](cli::Command&, const cli::Args&) {
    return session.ReadConfiguration(ConfigNeed::Service);
  };
  cmd->Run = [&session, json](cli::Command&, const cli::Args&) { return runList(session, *json); };
  return cmd;
}

}  // namespace quelora::cmd
