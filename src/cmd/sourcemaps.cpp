// The `sourcemaps` group: what the service will make of a web build's maps, seen locally. It
// reads the configuration only for the product type (mini-program ZIPs are unpacked for
// "mp"), so it needs no beacon or tokens.
#include "cmd/sourcemaps.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdSourcemaps(Session& session) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "sourcemaps";
  cmd->Short = "Check source maps and resolve frames before an upload";
  cmd->PersistentPreRun = [&session](cli::Command&, const cli::Args&) {
    return session.ReadConfiguration(ConfigNeed::Read);
  };
  cmd->AddCommand(NewCmdSourcemapsCheck(session));
  cmd->AddCommand(NewCmdSourcemapsResolve());
  return cmd;
}

}  // namespace quelora::cmd
