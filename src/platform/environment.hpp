#pragma once
// The process's environment variables.

#include <functional>
#include <optional>
#include <string>

namespace quelora::platform {

// A way to look variables up: GetEnv for the process, a table of their own in tests.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The value of the variable `name`; nothing when it is not set (an empty value is set).
std::optional<std::string> GetEnv(const std::string& name);

}  // namespace quelora::platform
