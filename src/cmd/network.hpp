#pragma once
// The user's network settings (--proxy / QUELORA_PROXY, --ca-file / QUELORA_CA_FILE) put on
// the client every command sends through.

#include "base/error.hpp"

namespace quelora::cmd {

// Applies the chosen settings to the process-wide client and to the runtime's, when it has
// one. A CA file that cannot be read, or holds no certificate, is an error that names where
// the file was given.
Result<void> ApplyNetworkSettings();

}  // namespace quelora::cmd
