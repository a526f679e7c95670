#pragma once
// Constructors of the commands of the `release` group; NewCmdRelease adds them in this order.

#include <memory>

#include "cli/command.hpp"
#include "cmd/session.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdReleaseNew(Session& session);
std::unique_ptr<cli::Command> NewCmdReleaseList(Session& session);
std::unique_ptr<cli::Command> NewCmdReleaseDelete(Session& session);
// `release upload`: attaches files to a release.
std::unique_ptr<cli::Command> NewCmdReleaseUpload(Session& session);

}  // namespace quelora::cmd
