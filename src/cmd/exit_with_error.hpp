#pragma once
// How a command that has failed ends the process from inside a hook or an action.

#include "util/error.hpp"

namespace quelora::cmd {

// Prints "Error: <text>" on standard error, after whatever standard output still holds, and
// ends the process with status 1.
[[noreturn]] void ExitWithError(const Error& error);

}  // namespace quelora::cmd
