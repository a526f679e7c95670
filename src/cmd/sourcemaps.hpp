#pragma once

#include <memory>

#include "cli/command.hpp"

namespace quelora::cmd {

// `sourcemaps`: checking source maps and resolving frames before an upload.
std::unique_ptr<cli::Command> NewCmdSourcemaps();
std::unique_ptr<cli::Command> NewCmdSourcemapsCheck();
std::unique_ptr<cli::Command> NewCmdSourcemapsResolve();

}  // namespace quelora::cmd
