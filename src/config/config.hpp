#pragma once
// Configuration: the settings of one run, built once from the global flags, the environment
// and, for the commands that need it, the TOML file; validation; writing the file for `init`.

#include <optional>
#include <string>

#include "base/error.hpp"
#include "config/global_flags.hpp"
#include "platform/environment.hpp"

namespace quelora::config {

struct BaseConfig {
  std::string Beacon;       // beacon
  std::string ProductType;  // product_type
  std::string AppName;      // app_name
  std::string AppToken;     // app_token
};

struct AuthConfig {
  std::string Token;  // token
};

struct Config {
  BaseConfig Base;
  AuthConfig Auth;
};

// Looks an environment variable up; nothing when it is not set.
using EnvLookup = platform::EnvLookup;

// Where each required setting came from, in words ("the flag --token", "the environment
// variable QUELORA_TOKEN", "the file /w/.queloraclirc.toml"); never a value.
struct SettingSources {
  std::string Beacon;
  std::string ProductType;
  std::string AppToken;
  std::string Token;
};

// The network settings the user chose, each with where it came from ("the flag --proxy", "the
// environment variable QUELORA_PROXY"); empty values and sources when not set.
struct NetworkChoice {
  std::string Proxy, ProxySource;
  std::string CaFile, CaFileSource;
};

// Where the user sets what the transport uses, as its hints name them.
struct NetworkSettingNames {
  std::string Proxy;       // where the proxy is set
  std::string CaFile;      // how to trust one more certificate authority
  std::string TrustStore;  // every place of certificate authorities
};
NetworkSettingNames NetworkNames();

// Everything one run is told: the values and where each came from.
struct Settings {
  Config Values;  // the service's address, the product type, the application, tokens
  SettingSources Sources;
  std::string LogLevel;                  // --log-level as given
  bool Color = true;                     // false when NO_COLOR is set and not empty
  NetworkChoice Network;                 // --proxy, --ca-file and their variables
  std::optional<std::string> Demangler;  // QUELORA_DEMANGLER
  bool AllowFailure = false;             // QUELORA_ALLOW_FAILURE
  bool FileRead = false;                 // ReadConfigFile ran
  bool FileFound = false;                // it found a file, usable or not
};

// The settings the flags and the environment give: QUELORA_* variables win over the file
// (read later, by ReadConfigFile, for the commands that need it) and lose to the flags.
Settings Load(const GlobalFlags& flags, const EnvLookup& env);

struct Discovery;
// Lays the configuration file that `discovery` finds under the values the flags and the
// environment left empty, with its dotted overrides (BASE.BEACON, ...) of the keys it holds.
// Logs why a file that was found gave nothing.
void ReadConfigFile(Settings& settings, const Discovery& discovery, const EnvLookup& env);
// Whether the values serve a run that talks to the service (`service_needed`), or one that
// needs only the product type. Each missing or unusable setting is logged as an error line
// (closed, when a setting is missing and no file was found, by one that points to `init`),
// and the result is the error "config is invalid"; else the sources are logged at debug level.
Result<void> Validate(const Settings& settings, bool service_needed);

// Whether `init` may write these values: a non-empty upload address needs the scheme http or
// https and a host, and the product type must be web, mp or app.
Result<void> CheckInitValues(const std::string& beacon, const std::string& product_type);
// Writes .queloraclirc.toml in the working directory and returns its path for the "Wrote to"
// line, or "" when the working directory is unknown (the file is then written by its plain
// name). The dotted overrides of `env` apply to the values. Values that CheckInitValues
// refuses, or a token holding a control character, write nothing.
Result<std::string> WriteConfig(const Config& values, const EnvLookup& env);

}  // namespace quelora::config
