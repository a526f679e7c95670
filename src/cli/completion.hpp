#pragma once
// Shell completion scripts made from the command tree, so that they offer exactly the
// commands and flags the program has: subcommands, flags (with the values or paths a flag
// declares), and the words or paths a command takes as arguments.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "cli/command.hpp"

namespace quelora::cli {

// The script for `shell` ("bash", "zsh", "fish" or "powershell") completing the tree below `root`;
// an error naming the shells for any other.
Result<std::string> CompletionScript(const Command& root, std::string_view shell);

}  // namespace quelora::cli
