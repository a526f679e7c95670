#include "cmd/session.hpp"

#include <utility>

#include "config/environment.hpp"
#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "symbols/demangler.hpp"

namespace quelora::cmd {

Session::Session(const service::Context& injected, platform::EnvLookup env)
    : env_(std::move(env)), injected_(injected) {}

Session::~Session() = default;

Result<void> Session::Discover() {
  std::string cwd;
  if (flags_.ConfigPath.empty()) {
    auto dir = platform::WorkingDir();
    if (!dir) return Fail(dir.error());
    cwd = std::move(*dir);
  }
  auto found = config::Discover(flags_.ConfigPath, cwd, env_);
  if (!found) return Fail(found.error());
  discovery_ = std::move(*found);
  return {};
}

void Session::SettleFlags(const config::GlobalFlags& flags) {
  settings_ = config::Load(flags, env_);
}

Result<void> Session::Start() {
  settings_ = config::Load(flags_, env_);
  logger::InitLog(settings_.LogLevel, settings_.Color);
  symbols::UseDemanglerSetting(settings_.Demangler);
  const config::NetworkChoice& network = settings_.Network;
  if (network.Proxy.empty() && network.CaFile.empty()) return {};
  // The user's network settings are checked before any work, whatever the command.
  if (auto client = Client(); !client) return Fail(std::move(client.error()));
  if (!network.Proxy.empty()) {
    logger::Debug("proxy ", net::RedactedAddress(network.Proxy), " from ", network.ProxySource);
  }
  if (!network.CaFile.empty()) {
    logger::Debug("trusting the certificate authorities in ", network.CaFile, " from ",
                  network.CaFileSource, " besides the others");
  }
  return {};
}

Result<void> Session::ReadConfiguration(ConfigNeed need) {
  config::ReadConfigFile(settings_, discovery_ ? *discovery_ : config::Discovery{}, env_);
  if (need == ConfigNeed::Read) return {};
  return config::Validate(settings_, need == ConfigNeed::Service);
}

service::Context Session::Service() {
  service::Context context = injected_;
  const config::Config& values = settings_.Values;
  if (settings_.FileRead) {
    context.Endpoint = net::Endpoint{values.Base.Beacon, values.Auth.Token, {values.Base.AppToken}};
  }
  context.AppToken = values.Base.AppToken;
  // Start has checked the settings that could fail.
  context.Client = Client().value_or(nullptr);
  context.Sources = {settings_.Sources.Token, settings_.Sources.AppToken};
  return context;
}

Result<net::HttpClient*> Session::Client() {
  net::HttpClient* client = injected_.Client;
  if (client == nullptr) {
    if (!own_client_) {
      net::ClientOptions options;
      options.transport = net::TransportSettings::FromEnvironment(env_);
      own_client_ = std::make_unique<net::HttpClient>(std::move(options));
    }
    client = own_client_.get();
  }
  if (!network_applied_) {
    const config::NetworkSettingNames names = config::NetworkNames();
    const config::NetworkChoice& network = settings_.Network;
    network_applied_ = client->UseNetworkSettings(
        {network.Proxy, network.CaFile, {names.Proxy, names.CaFile, names.TrustStore}});
    if (!*network_applied_) {
      const Error& e = network_applied_->error();
      network_applied_ = Fail(Error::Wrap("the certificate authorities of " + network.CaFileSource +
                                              " cannot be used: " + e.message(),
                                          e));
    }
  }
  if (!*network_applied_) return Fail(network_applied_->error());
  return client;
}

}  // namespace quelora::cmd
