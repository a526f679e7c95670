// `release new <name>` and `release delete <name>`: create or remove a release on the service.
#include <iostream>

#include "cmd/release_subcommands.hpp"
#include "release/releases.hpp"

namespace quelora::cmd {
namespace {

using ReleaseCall = Result<bool> (*)(const service::Context&, const release::ReleaseOption&,
                                     net::ResponseData&, std::ostream&, std::ostream&);

// A command that sends one release call for the release named by its first argument (further
// ones are ignored); `not_done` says why the work failed when the reply refused it.
std::unique_ptr<cli::Command> newReleaseCallCmd(Session& session, const char* use,
                                                const char* short_text, ReleaseCall call,
                                                const char* not_done) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = use;
  cmd->Short = short_text;
  cmd->PreRun = [&session](cli::Command&, const cli::Args&) {
    return session.ReadConfiguration(ConfigNeed::Service);
  };
  cmd->PreRunCheck = [](cli::Command&, const cli::Args& args) {
    return release::RequireReleaseName(args);
  };
  cmd->Run = [&session, call, not_done](cli::Command&, const cli::Args& args) -> Result<void> {
    const config::BaseConfig& base = session.Settings().Values.Base;
    net::ResponseData reply;
    auto done = call(session.Service(), {args.at(0), base.ProductType, base.AppToken}, reply,
                     std::cout, std::cerr);
    if (!done) return Fail(done.error());
    if (!*done) return Fail(cli::WorkNotDone(not_done));
    return {};
  };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdReleaseNew(Session& session) {
  return newReleaseCallCmd(session, "new <name>", "Create a new release", release::doNew,
                           "release not created");
}

std::unique_ptr<cli::Command> NewCmdReleaseDelete(Session& session) {
  return newReleaseCallCmd(session, "delete <name>", "Delete a release", release::doDelete,
                           "release not deleted");
}

}  // namespace quelora::cmd
