#pragma once

#include <memory>

#include "cli/command.hpp"
#include "cmd/session.hpp"

namespace quelora::cmd {

// `sourcemaps`: checking source maps and resolving frames before an upload.
std::unique_ptr<cli::Command> NewCmdSourcemaps(Session& session);
std::unique_ptr<cli::Command> NewCmdSourcemapsCheck(Session& session);
std::unique_ptr<cli::Command> NewCmdSourcemapsResolve();

}  // namespace quelora::cmd
