// The warning line that tells a user why their configuration file gave no settings.
#include "config/config_file.hpp"

namespace quelora::config {

std::optional<std::string> UnusedFileWarning(const std::string& path, const Error* read_error,
                                             const ParsedConfig& parsed) {
  const std::string lead = "config file not used: ";
  if (read_error != nullptr) return lead + read_error->message();
  if (parsed.status != ParsedConfig::Status::NotToml) return std::nullopt;
  std::string warning = lead + path + " is not valid TOML";
  if (parsed.error_line > 0) {
    warning += " at line " + std::to_string(parsed.error_line) + ", column " +
               std::to_string(parsed.error_column);
  }
  return warning;
}

}  // namespace quelora::config
