#pragma once
// The pieces behind Load, ReadConfigFile, Validate and WriteConfig, kept as functions over plain
// data so that discovery, decoding, overrides, validation and the file text can be tested
// directly.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "config/global_flags.hpp"
#include "util/path.hpp"

namespace quelora::config {

inline constexpr std::string_view kConfigBaseName = ".queloraclirc";
// Names tried in each search directory, in order; every one is read as TOML.
inline constexpr std::array<std::string_view, 13> kConfigFileNames = {
    ".queloraclirc.json",   ".queloraclirc.toml",       ".queloraclirc.yaml",
    ".queloraclirc.yml",    ".queloraclirc.properties", ".queloraclirc.props",
    ".queloraclirc.prop",   ".queloraclirc.hcl",        ".queloraclirc.tfvars",
    ".queloraclirc.dotenv", ".queloraclirc.env",        ".queloraclirc.ini",
    ".queloraclirc"};
// The file that `init` writes.
inline constexpr std::string_view kWrittenFileName = ".queloraclirc.toml";

// Where the configuration file is looked for: an explicit path, or search directories.
struct Discovery {
  std::string explicit_path;
  std::vector<std::string> search_dirs;  // absolute, without duplicates
  std::string home_skipped;              // why the home directory is not searched, if it is not
};

// The home directory: HOME when it is set and not empty; on Windows then USERPROFILE, then
// HOMEDRIVE followed by HOMEPATH ("HOMEDRIVE, HOMEPATH, or USERPROFILE are blank" when none
// gives one).
Result<std::string> HomeDir(const EnvLookup& env, util::PathStyle style = util::kNativePathStyle);
// Discovery settings for an explicit path (`config_path`, else QUELORA_CONFIG, when not
// empty) or for the working directory `cwd` followed by the home directory (when there is one).
Result<Discovery> Discover(const std::string& config_path, const std::string& cwd,
                           const EnvLookup& env);
// The file to read: the explicit path, or the first name that is a non-directory in the
// first search directory holding any of the names.
std::optional<std::string> LocateConfigFile(const Discovery& discovery);

// Result of reading configuration text.
struct ParsedConfig {
  enum class Status { NotToml, DecodeFailed, Ok } status = Status::NotToml;
  Config config;  // meaningful only when Ok
  Error error;    // meaningful only when DecodeFailed; never quotes a value from the file
  // Where the TOML syntax broke (1-based), when NotToml came from a syntax error.
  int error_line = 0;
  int error_column = 0;
};
// Parses `text` as TOML (table and key names case-insensitive), applies environment
// overrides to the keys the text holds and decodes the `base` and `auth` tables.
ParsedConfig ParseConfigText(std::string_view text, const EnvLookup& env);

// A number in plain decimal notation, the shortest that reads back to the same value
// (1.5 -> "1.5", 1e20 -> "100000000000000000000").
std::string DecimalText(double value);

// Lays the non-empty global flag values over `config`.
void OverlayFlags(Config& config, const GlobalFlags& flags);
// One message per missing required setting, in the order Beacon, AppToken, ProductType, Token.
std::vector<std::string> ValidationMessages(const Config& config);

// Replaces each value by its environment override (BASE.BEACON, ...) when that is not empty.
Config ApplyEnvOverrides(Config config, const EnvLookup& env);
// A value as a TOML string: literal ('...') when possible, else basic ("...") with escapes.
std::string TomlString(std::string_view value);
// The whole file text: [auth] then [base], keys in name order.
std::string FormatConfigFile(const Config& config);

// A configuration file larger than this is not read: no real one comes near it.
inline constexpr size_t kMaxConfigFileBytes = size_t{1} << 20;

// The warning that says why the file at `path` gave no settings: `read_error` when it could
// not be read, else the TOML syntax error of `parsed` (by position only, never its text);
// nothing when the file was used or failed to decode (that has its own error line).
std::optional<std::string> UnusedFileWarning(const std::string& path, const Error* read_error,
                                             const ParsedConfig& parsed);

// Writes `text` to `path` with owner-only permissions through a temporary file in the same
// directory renamed over it, so that a link at `path` is replaced, not followed, and an
// interrupted write leaves the old file (or none). Syncs to disk.
Result<void> WriteFileOwnerOnly(const std::string& path, std::string_view text);

}  // namespace quelora::config
