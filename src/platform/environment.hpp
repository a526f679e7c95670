#pragma once
// The process's environment variables.

#include <optional>
#include <string>

namespace quelora::platform {

// The value of the variable `name`; nothing when it is not set (an empty value is set).
std::optional<std::string> GetEnv(const std::string& name);

}  // namespace quelora::platform
