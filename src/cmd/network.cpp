#include "cmd/network.hpp"

#include "cmd/runtime.hpp"
#include "config/config_file.hpp"
#include "config/environment.hpp"
#include "config/global_flags.hpp"
#include "logger/logger.hpp"
#include "net/http_client.hpp"

namespace quelora::cmd {

Result<void> ApplyNetworkSettings() {
  const config::NetworkChoice choice =
      config::ChosenNetwork(config::GlobalFlags, config::ProcessEnv());
  if (choice.Proxy.empty() && choice.CaFile.empty()) return {};
  const net::NetworkSettings settings{choice.Proxy, choice.CaFile};
  for (net::HttpClient* client : {&net::SharedClient(), CurrentRuntime().client}) {
    if (client == nullptr) continue;
    if (auto r = client->UseNetworkSettings(settings); !r) {
      return Fail(Error::Wrap("the certificate authorities of " + choice.CaFileSource +
                                  " cannot be used: " + r.error().message(),
                              r.error()));
    }
  }
  if (!choice.Proxy.empty()) {
    logger::Debug("proxy ", net::RedactedAddress(choice.Proxy), " from ", choice.ProxySource);
  }
  if (!choice.CaFile.empty()) {
    logger::Debug("trusting the certificate authorities in ", choice.CaFile, " from ",
                  choice.CaFileSource, " besides the others");
  }
  return {};
}

}  // namespace quelora::cmd
