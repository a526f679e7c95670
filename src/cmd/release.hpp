#pragma once

#include <memory>

#include "cli/command.hpp"
#include "cmd/session.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdRelease(Session& session);

}  // namespace quelora::cmd
