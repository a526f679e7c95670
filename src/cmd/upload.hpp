#pragma once

#include <memory>

#include "cli/command.hpp"
#include "cmd/session.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdUpload(Session& session);

}  // namespace quelora::cmd
