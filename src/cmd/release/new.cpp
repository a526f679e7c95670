// `release new <name>`: creates a release on the service.
#include <cstdio>
#include <cstdlib>

#include "cmd/release/releases.hpp"
#include "cmd/release/subcommands.hpp"

namespace quelora::cmd::release {
namespace {

// The action: creates the release named by the first argument (further ones are ignored).
void runNew(cli::Command&, const cli::Args& args) {
  api::ResponseData reply;
  if (auto r = doNew(OptionFor(args.at(0)), reply); !r) ExitWithError(r.error());
}

}  // namespace

Result<void> doNew(const ReleaseOption& option, api::ResponseData& reply, std::FILE* out,
                   std::FILE* err) {
  if (auto r =
          api::Request("POST", "/source-map-api/release/cli/new", api::EncodeJson(option), reply);
      !r) {
    return r;
  }
  const char* name = option.ReleaseName.c_str();
  if (reply.Code == kCodeDone) {
    std::fprintf(out, "Release %s created successfully.\n", name);
  } else if (reply.Code == kCodeExistsOrMissing) {
    std::fprintf(err, "Release %s already created.\n", name);
  } else {
    std::fprintf(err, "Release %s created failed.\n", name);
  }
  return {};
}

std::unique_ptr<cli::Command> NewCmdNew() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "new";
  cmd->Short = "Create a new release";
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.empty()) return Fail("release name must be set");
    return {};
  };
  cmd->Run = runNew;
  return cmd;
}

}  // namespace quelora::cmd::release
