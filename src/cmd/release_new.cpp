// `release new <name>`: creates a release on the service.
#include "cmd/endpoint.hpp"
#include "cmd/release_subcommands.hpp"
#include "cmd/runtime.hpp"
#include "config/config.hpp"
#include "release/releases.hpp"

namespace quelora::cmd {
namespace {

// The action: creates the release named by the first argument (further ones are ignored).
Result<void> runNew(cli::Command&, const cli::Args& args) {
  net::ResponseData reply;
  auto done = release::doNew(
      ConfiguredEndpoint(), release::OptionFor(args.at(0), config::GlobalConfig), reply,
      *CurrentRuntime().out, *CurrentRuntime().err, {CurrentRuntime().sleep, CurrentRuntime().now});
  if (!done) return Fail(done.error());
  if (!*done) return Fail(cli::WorkNotDone("release not created"));
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdReleaseNew() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "new <name>";
  cmd->Short = "Create a new release";
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) {
    return release::RequireReleaseName(args);
  };
  cmd->Run = runNew;
  return cmd;
}

}  // namespace quelora::cmd
