#pragma once
// The service endpoint of the loaded configuration, for the commands that send requests.

#include <optional>

#include "net/request.hpp"
#include "config/config.hpp"

namespace quelora::cmd {

// The beacon and access token of GlobalConfig; std::nullopt before a configuration is loaded.
inline std::optional<net::Endpoint> ConfiguredEndpoint() {
  if (!config::GlobalConfig) return std::nullopt;
  return net::Endpoint{config::GlobalConfig->Base.Beacon, config::GlobalConfig->Auth.Token};
}

}  // namespace quelora::cmd
