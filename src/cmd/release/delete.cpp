// `release delete <name>`: removes a release from the service.
#include <cstdio>
#include <cstdlib>

#include "cmd/release/releases.hpp"
#include "cmd/release/subcommands.hpp"

namespace quelora::cmd::release {
namespace {

// The action: deletes the release named by the first argument (further ones are ignored).
void runDelete(cli::Command&, const cli::Args& args) {
  api::ResponseData reply;
  if (auto r = doDelete(OptionFor(args.at(0)), reply); !r) ExitWithError(r.error());
}

}  // namespace

Result<void> doDelete(const ReleaseOption& option, api::ResponseData& reply, std::FILE* out,
                      std::FILE* err) {
  if (auto r = api::Request("POST", "/source-map-api/release/cli/delete", api::EncodeJson(option),
                            reply);
      !r) {
    return r;
  }
  const char* name = option.ReleaseName.c_str();
  if (reply.Code == kCodeDone) {
    std::fprintf(out, "Release %s delete successfully.\n", name);
  } else if (reply.Code == kCodeExistsOrMissing) {
    std::fprintf(err, "Release %s not exist.\n", name);
  } else {
    std::fprintf(err, "Release %s delete failed.\n", name);
  }
  return {};
}

std::unique_ptr<cli::Command> NewCmdDelete() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete";
  cmd->Short = "Delete a release";
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.empty()) return Fail("release name must be set");
    return {};
  };
  cmd->Run = runDelete;
  return cmd;
}

}  // namespace quelora::cmd::release
