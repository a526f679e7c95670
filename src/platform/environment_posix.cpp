#include <cstdlib>

#include "platform/environment.hpp"

namespace quelora::platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace quelora::platform
