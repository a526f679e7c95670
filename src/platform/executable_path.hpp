#pragma once
// The location of the running program, used to resolve paths beside the executable.

#include <string>

#include "base/error.hpp"

namespace quelora::platform {

// The absolute path of the running executable with symbolic links resolved.
Result<std::string> ExecutablePath();

}  // namespace quelora::platform
