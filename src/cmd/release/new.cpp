// `release new <name>`: creates a release on the service.
#include <cstdio>
#include <cstdlib>

#include "cmd/release/releases.hpp"
#include "cmd/release/subcommands.hpp"

namespace quelora::cmd::release {
namespace {

// The action: creates the release named by the first argument (further ones are ignored).
Result<void> runNew(cli::Command&, const cli::Args& args) {
  api::ResponseData reply;
  return doNew(OptionFor(args.at(0)), reply);
}

}  // namespace

Result<void> doNew(const ReleaseOption& option, api::ResponseData& reply, std::FILE* out,
                   std::FILE* err) {
  static constexpr OutcomeLines kLines{"Release %s created successfully.\n",
                                       "Release %s already created.\n",
                                       "Release %s created failed.\n"};
  return sendReleaseRequest("/source-map-api/release/cli/new", kLines, option, reply, out, err);
}

std::unique_ptr<cli::Command> NewCmdNew() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "new";
  cmd->Short = "Create a new release";
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) { return requireReleaseName(args); };
  cmd->Run = runNew;
  return cmd;
}

}  // namespace quelora::cmd::release
