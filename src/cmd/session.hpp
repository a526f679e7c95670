#pragma once
// What one run carries from its start to the command's action: the global flags (the parser
// fills them), the environment, where the configuration file is looked for, the settings, and
// the service context with the run's one HTTP client. Execute makes it; every command gets it
// and hands each subsystem what that subsystem needs.

#include <memory>
#include <optional>

#include "base/error.hpp"
#include "config/config.hpp"
#include "config/config_file.hpp"
#include "config/global_flags.hpp"
#include "net/http_client.hpp"
#include "platform/environment.hpp"
#include "service/context.hpp"

namespace quelora::cmd {

// How much of the configuration file a command needs.
enum class ConfigNeed {
  Read,         // its values when there are any (nothing is sent: a dry run, a check)
  ProductType,  // a product type (a bundle that is not uploaded)
  Service,      // everything a request to the service needs
};

class Session {
 public:
  // `injected`: a client, sleep and clock of the caller's (the end-to-end test build); a null
  // client means the run makes its own.
  Session(const service::Context& injected, platform::EnvLookup env);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  config::GlobalFlags& Flags() { return flags_; }
  const config::GlobalFlags& Flags() const { return flags_; }
  const platform::EnvLookup& Env() const { return env_; }
  const config::Settings& Settings() const { return settings_; }

  // Finds where the configuration file is looked for (before any hook, without logging).
  Result<void> Discover();
  // The settings of the flags and the environment: the logger and the demangler take theirs,
  // and the network settings go on the client.
  Result<void> Start();
  // The settings made again from `flags`: a command that settles a flag's value itself (the
  // product type `upload` implies) makes it count as given.
  void SettleFlags(const config::GlobalFlags& flags);
  // The configuration file, read under the settings, and validated as `need` says.
  Result<void> ReadConfiguration(ConfigNeed need);
  // How the command reaches the service: the configured endpoint, the one client, the sleep
  // and clock, and where the credentials came from.
  service::Context Service();

 private:
  // The run's client, made on first use, with the user's network settings on it. Fails only when
  // the settings name certificate authorities that cannot be used.
  Result<net::HttpClient*> Client();

  config::GlobalFlags flags_;
  platform::EnvLookup env_;
  service::Context injected_;
  std::optional<config::Discovery> discovery_;
  config::Settings settings_;
  std::unique_ptr<net::HttpClient> own_client_;
  std::optional<Result<void>> network_applied_;
};

}  // namespace quelora::cmd
