#pragma once

#include <memory>

#include "cli/command.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdUpload();

}  // namespace quelora::cmd
