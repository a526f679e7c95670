#pragma once
// Constructors of the commands of the `release` group; NewCmdRelease adds them in this order.

#include <memory>

#include "cli/command.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdReleaseNew();
std::unique_ptr<cli::Command> NewCmdReleaseList();
std::unique_ptr<cli::Command> NewCmdReleaseDelete();
// `release upload`: attaches files to a release.
std::unique_ptr<cli::Command> NewCmdReleaseUpload();

}  // namespace quelora::cmd
