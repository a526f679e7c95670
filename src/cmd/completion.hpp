#pragma once

#include <memory>

#include "cli/command.hpp"

namespace quelora::cmd {

// `completion bash|zsh|fish`: the shell completion script of the command tree.
std::unique_ptr<cli::Command> NewCmdCompletion();

}  // namespace quelora::cmd
