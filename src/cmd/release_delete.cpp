// `release delete <name>`: removes a release from the service.
#include "cmd/endpoint.hpp"
#include "cmd/release_subcommands.hpp"
#include "cmd/runtime.hpp"
#include "config/config.hpp"
#include "release/releases.hpp"

namespace quelora::cmd {
namespace {

// The action: deletes the release named by the first argument (further ones are ignored).
Result<void> runDelete(cli::Command&, const cli::Args& args) {
  net::ResponseData reply;
  auto done = release::doDelete(
      ConfiguredEndpoint(), release::OptionFor(args.at(0), config::GlobalConfig), reply,
      *CurrentRuntime().out, *CurrentRuntime().err, {CurrentRuntime().sleep, CurrentRuntime().now});
  if (!done) return Fail(done.error());
  if (!*done) return Fail(cli::WorkNotDone("release not deleted"));
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdReleaseDelete() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <name>";
  cmd->Short = "Delete a release";
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) {
    return release::RequireReleaseName(args);
  };
  cmd->Run = runDelete;
  return cmd;
}

}  // namespace quelora::cmd
