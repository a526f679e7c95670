#pragma once
// Configuration: discovery of the TOML file, environment and flag overrides, validation,
// and writing the file for `init`.

#include <optional>
#include <string>

#include "base/error.hpp"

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

// The one process-wide configuration; empty until LoadConfig runs, read-only afterwards.
inline std::optional<Config> GlobalConfig;

// Configuration discovery (explicit --config path, or working and home directories).
Result<void> InitConfig();
// Reads the file found by InitConfig, lays the environment (QUELORA_*) and the global flags
// over it and validates it; without `service_needed` only the product type is required.
Result<void> LoadConfig(bool service_needed = true);
// LoadConfig without the validation, for runs that send nothing and so need no beacon or
// tokens (a dry run).
void ReadConfig();
// Whether `init` may write these values: a non-empty upload address needs the scheme http or
// https and a host, and the product type must be web, mp or app.
Result<void> CheckInitValues(const std::string& beacon, const std::string& product_type);
// Writes .queloraclirc.toml in the working directory and returns its path for the "Wrote to"
// line, or "" when the working directory is unknown (the file is then written by its plain
// name). Values that CheckInitValues refuses, or a token holding a control character (after the
// environment overrides), write nothing.
Result<std::string> WriteConfig(const std::string& beacon, const std::string& product_type,
                                const std::string& app_name, const std::string& app_token,
                                const std::string& token);

}  // namespace quelora::config
