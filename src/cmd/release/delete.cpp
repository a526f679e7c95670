// `release delete <name>`: removes a release from the service.
#include <cstdio>
#include <cstdlib>

#include "cmd/release/releases.hpp"
#include "cmd/release/subcommands.hpp"

namespace quelora::cmd::release {
namespace {

// The action: deletes the release named by the first argument (further ones are ignored).
Result<void> runDelete(cli::Command&, const cli::Args& args) {
  api::ResponseData reply;
  return doDelete(OptionFor(args.at(0)), reply);
}

}  // namespace

Result<void> doDelete(const ReleaseOption& option, api::ResponseData& reply, std::FILE* out,
                      std::FILE* err) {
  static constexpr OutcomeLines kLines{"Release %s delete successfully.\n",
                                       "Release %s not exist.\n", "Release %s delete failed.\n"};
  return sendReleaseRequest("/source-map-api/release/cli/delete", kLines, option, reply, out, err);
}

std::unique_ptr<cli::Command> NewCmdDelete() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete";
  cmd->Short = "Delete a release";
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) { return requireReleaseName(args); };
  cmd->Run = runDelete;
  return cmd;
}

}  // namespace quelora::cmd::release
