// `release delete <name>`: removes a release from the service.
#include <iostream>

#include "cmd/release_subcommands.hpp"
#include "release/releases.hpp"

namespace quelora::cmd {
namespace {

// The action: deletes the release named by the first argument (further ones are ignored).
Result<void> runDelete(Session& session, const std::string& name) {
  const config::BaseConfig& base = session.Settings().Values.Base;
  net::ResponseData reply;
  auto done = release::doDelete(session.Service(), {name, base.ProductType, base.AppToken}, reply,
                                std::cout, std::cerr);
  if (!done) return Fail(done.error());
  if (!*done) return Fail(cli::WorkNotDone("release not deleted"));
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdReleaseDelete(Session& session) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <name>";
  cmd->Short = "Delete a release";
  cmd->PreRun = [&session](cli::Command&, const cli::Args&) {
    return session.ReadConfiguration(ConfigNeed::Service);
  };
  cmd->PreRunCheck = [](cli::Command&, const cli::Args& args) {
    return release::RequireReleaseName(args);
  };
  cmd->Run = [&session](cli::Command&, const cli::Args& args) {
    return runDelete(session, args.at(0));
  };
  return cmd;
}

}  // namespace quelora::cmd
