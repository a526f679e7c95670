#pragma once
// The service endpoint of the loaded configuration, for the commands that send requests.

#include <optional>

#include "config/config.hpp"
#include "net/request.hpp"

namespace quelora::cmd {

// The beacon and access token of GlobalConfig, with its app token as a secret of the
// addresses; std::nullopt before a configuration is loaded.
inline std::optional<net::Endpoint> ConfiguredEndpoint() {
  if (!config::GlobalConfig) return std::nullopt;
  const config::Config& c = *config::GlobalConfig;
  return net::Endpoint{c.Base.Beacon, c.Auth.Token, {c.Base.AppToken}};
}

}  // namespace quelora::cmd
