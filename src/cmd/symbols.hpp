#pragma once

#include <memory>

#include "cli/command.hpp"

namespace quelora::cmd {

// `symbols <file>...`: what shared objects hold for their symbol files.
std::unique_ptr<cli::Command> NewCmdSymbols();

}  // namespace quelora::cmd
