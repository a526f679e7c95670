#pragma once
// Settings from the environment and what the tool says about where each setting came from:
// the QUELORA_* variables, the failure opt-out, the form of the service address, and the
// hint for a refused token.

#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "config/config_file.hpp"
#include "config/global_flags.hpp"

namespace quelora::config {

// Variables that configure a run without any file; they win over the file (and over its
// dotted overrides such as BASE.BEACON) and lose to the flags.
inline constexpr const char* kEnvBeacon = "QUELORA_BEACON";
inline constexpr const char* kEnvToken = "QUELORA_TOKEN";
inline constexpr const char* kEnvAppToken = "QUELORA_APP_TOKEN";
inline constexpr const char* kEnvProductType = "QUELORA_PRODUCT_TYPE";
// The configuration file to read when --config is not given.
inline constexpr const char* kEnvConfig = "QUELORA_CONFIG";
// The proxy for every request, in place of the proxy variables; the flag --proxy wins.
inline constexpr const char* kEnvProxy = "QUELORA_PROXY";
// A PEM bundle of certificate authorities trusted besides the system's; --ca-file wins.
inline constexpr const char* kEnvCaFile = "QUELORA_CA_FILE";
// Set and not empty: no colours in the log or the prompts.
inline constexpr const char* kEnvNoColor = "NO_COLOR";
// The demangler: "llvm", "none" or the path of a demangler program.
inline constexpr const char* kEnvDemangler = "QUELORA_DEMANGLER";
// "1" or "true": runs whose work was not done still end with status 0.
inline constexpr const char* kEnvAllowFailure = "QUELORA_ALLOW_FAILURE";

// Records the file (`path`) as the source of each setting it gave, or the dotted variable
// that replaced the file's value.
void NoteFileSources(const Config& config, const std::string& path, const EnvLookup& env,
                     SettingSources& sources);
// Lays the non-empty QUELORA_* values over `config` and notes them as sources.
void OverlayEnvironment(Config& config, const EnvLookup& env, SettingSources& sources);
// Notes the non-empty global flags as sources (OverlayFlags sets the values).
void NoteFlagSources(const GlobalFlags& flags, SettingSources& sources);

// "settings: beacon from <source>, product type from ..., app token from ..., access token
// from ..." for the debug log.
std::string DescribeSources(const SettingSources& sources);

NetworkChoice ChosenNetwork(const GlobalFlags& flags, const EnvLookup& env);

// Whether QUELORA_ALLOW_FAILURE asks that runs whose work was not done end with status 0.
bool AllowFailure(const EnvLookup& env);

// What is wrong with `address` as the service's address (it needs the scheme http or https,
// a host, no space or control character, and a port, when given, from 1 to 65535), worded to follow
// the quoted address; nothing when it is fine.
std::optional<std::string> AddressProblem(std::string_view address);

// `address` as messages may show it: whatever stands before its last "@" (after the scheme)
// may hold a password and reads "xxxxx".
std::string ShownAddress(std::string_view address);

}  // namespace quelora::config
