#pragma once
// The values of the global command-line flags, filled by the parser while it reads the command
// line. The command tree owns them; configuration loading reads them.

#include <string>

namespace quelora::config {

struct GlobalFlags {
  std::string Token;
  std::string Beacon;
  std::string ProductType;
  std::string AppToken;
  std::string LogLevel;
  std::string Proxy = {};       // --proxy
  std::string CaFile = {};      // --ca-file
  std::string ConfigPath = {};  // --config: an explicit configuration file; empty when not given
};

}  // namespace quelora::config
