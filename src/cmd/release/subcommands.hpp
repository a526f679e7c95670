#pragma once
// Constructors of the commands of the `release` group; NewCmdRelease adds them in this order.

#include <memory>

#include "cli/command.hpp"

namespace quelora::cmd::release {

std::unique_ptr<cli::Command> NewCmdNew();
std::unique_ptr<cli::Command> NewCmdList();
std::unique_ptr<cli::Command> NewCmdDelete();
// `release upload`: attaches files to a release.
std::unique_ptr<cli::Command> NewCmdUpload();

}  // namespace quelora::cmd::release
