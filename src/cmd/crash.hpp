#pragma once

#include <memory>

#include "cli/command.hpp"

namespace quelora::cmd {

// `crash resolve <crash log> [<debug info>...]`: a HarmonyOS NEXT fault log resolved locally
// through the debug information an upload sends.
std::unique_ptr<cli::Command> NewCmdCrash();

}  // namespace quelora::cmd
