// `release new <name>`: creates a release on the service.
#include <iostream>

#include "cmd/release_subcommands.hpp"
#include "release/releases.hpp"

namespace quelora::cmd {
namespace {

// The action: creates the release named by the first argument (further ones are ignored).
Result<void> runNew(Session& session, const std::string& name) {
  const config::BaseConfig& base = session.Settings().Values.Base;
  net::ResponseData reply;
  auto done = release::doNew(session.Service(), {name, base.ProductType, base.AppToken}, reply,
                             std::cout, std::cerr);
  if (!done) return Fail(done.error());
  if (!*done) return Fail(cli::WorkNotDone("release not created"));
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdReleaseNew(Session& session) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "new <name>";
  cmd->Short = "Create a new release";
  cmd->PreRun = [&session](cli::Command&, const cli::Args&) {
    return session.ReadConfiguration(ConfigNeed::Service);
  };
  cmd->PreRunCheck = [](cli::Command&, const cli::Args& args) {
    return release::RequireReleaseName(args);
  };
  cmd->Run = [&session](cli::Command&, const cli::Args& args) {
    return runNew(session, args.at(0));
  };
  return cmd;
}

}  // namespace quelora::cmd
