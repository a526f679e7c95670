#pragma once
// Values of the global command-line flags, written by the parser while it reads the
// command line and read by configuration loading and the root hook.

#include <string>

namespace quelora::config {

struct GlobalFlagsT {
  std::string Token;
  std::string Beacon;
  std::string ProductType;
  std::string AppToken;
  std::string LogLevel;
  std::string Proxy = {};   // --proxy
  std::string CaFile = {};  // --ca-file
};

inline GlobalFlagsT GlobalFlags;
// Path of an explicit configuration file (--config); empty when not given.
inline std::string ConfigPath;

}  // namespace quelora::config
