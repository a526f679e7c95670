// Configuration entry points: discovery, loading with overrides and validation, writing.
#include "config/config.hpp"

#include <cstdio>

#include "config/config_file.hpp"
#include "config/environment.hpp"
#include "config/product_type.hpp"
#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/utf8.hpp"

namespace quelora::config {
namespace {

// Set by InitConfig, read by LoadConfig.
std::optional<Discovery> g_discovery;

// GlobalConfig from the file, or nothing when there is no usable file; `used` names the
// file that gave it.
std::optional<Config> loadConfigFromFile(std::string& used) {
  std::optional<std::string> path;
  if (g_discovery) path = LocateConfigFile(*g_discovery);
  Result<std::string> text = Fail("no configuration file");
  if (path) text = util::ReadWholeFile(*path, kMaxConfigFileBytes);
  ParsedConfig parsed;
  if (text) parsed = ParseConfigText(*text, ProcessEnv());
  if (path) {
    if (auto warning = UnusedFileWarning(*path, text ? nullptr : &text.error(), parsed)) {
      logger::Warn(*warning);
    }
  }
  switch (parsed.status) {
    case ParsedConfig::Status::NotToml:
      logger::Debug("config file not found");
      if (g_discovery && !g_discovery->home_skipped.empty() && !path) {
        logger::Debug(g_discovery->home_skipped + ": the home directory was not searched");
      }
      return std::nullopt;
    case ParsedConfig::Status::DecodeFailed:
      logger::Error("fail to parse config file:", *path, "error:", parsed.error);
      return std::nullopt;
    case ParsedConfig::Status::Ok:
      break;
  }
  used = *path;
  return parsed.config;
}

}  // namespace

Result<void> InitConfig() {
  std::string cwd;
  if (ConfigPath.empty()) {
    auto dir = platform::WorkingDir();
    if (!dir) return Fail(dir.error());
    cwd = std::move(*dir);
  }
  auto discovery = Discover(ConfigPath, cwd, ProcessEnv());
  if (!discovery) return Fail(discovery.error());
  g_discovery = std::move(*discovery);
  return {};
}

void OverlayFlags(Config& config, const GlobalFlagsT& flags) {
  if (!flags.Token.empty()) config.Auth.Token = flags.Token;
  if (!flags.Beacon.empty()) config.Base.Beacon = flags.Beacon;
  if (!flags.ProductType.empty()) config.Base.ProductType = flags.ProductType;
  if (!flags.AppToken.empty()) config.Base.AppToken = flags.AppToken;
}

std::vector<std::string> ValidationMessages(const Config& config) {
  struct Check {
    const std::string& value;
    const char* field;
    const char* flag;
    const char* key;
  };
  const Check checks[] = {
      {config.Base.Beacon, "Beacon", "beacon", "beacon"},
      {config.Base.AppToken, "AppToken", "app-token", "app_token"},
      {config.Base.ProductType, "ProductType", "product-type", "product_type"},
      {config.Auth.Token, "Token", "token", "token"},
  };
  std::vector<std::string> messages;
  for (const Check& c : checks) {
    if (!c.value.empty()) continue;
    messages.push_back(std::string("[Config Error] ") + c.field + " lost, use `--" + c.flag + "=<" +
                       c.field + ">` flags or add `" + c.key + "` in config file.");
  }
  return messages;
}

void ReadConfig() {
  const EnvLookup env = ProcessEnv();
  GlobalSources = {};
  std::string file;
  GlobalConfig = loadConfigFromFile(file);
  if (GlobalConfig) {
    NoteFileSources(*GlobalConfig, file, env, GlobalSources);
  } else {
    GlobalConfig.emplace();
  }
  OverlayEnvironment(*GlobalConfig, env, GlobalSources);
  OverlayFlags(*GlobalConfig, GlobalFlags);
  NoteFlagSources(GlobalFlags, GlobalSources);
}

Result<void> LoadConfig(bool service_needed) {
  ReadConfig();
  auto messages = ValidationMessages(*GlobalConfig);
  if (!service_needed) {
    std::erase_if(messages, [](const std::string& m) {
      return !m.starts_with("[Config Error] ProductType lost");
    });
  }
  // An address the transport cannot use would only fail later as "unsupported protocol
  // scheme"; say what it needs before any request.
  if (const std::string& beacon = GlobalConfig->Base.Beacon; service_needed && !beacon.empty()) {
    if (auto problem = AddressProblem(beacon)) {
      messages.push_back("[Config Error] Beacon \"" + ShownAddress(beacon) + "\" " + *problem +
                         " (set by " + GlobalSources.Beacon + ").");
    }
  }
  if (messages.empty()) {
    logger::Debug(DescribeSources(GlobalSources));
    return {};
  }
  for (const auto& m : messages) logger::Error(m);
  return Fail("config is invalid");
}

Result<void> CheckInitValues(const std::string& beacon, const std::string& product_type) {
  if (!beacon.empty()) {
    if (auto problem = AddressProblem(beacon)) {
      return Fail("upload address \"" + ShownAddress(beacon) + "\" " + *problem);
    }
  }
  if (!IsValidProductType(product_type)) {
    return Fail("product type \"" + product_type + "\" is not supported: use web, mp or app");
  }
  return {};
}

namespace {

// Tokens travel in a request header, where every later request would refuse these.
Result<void> checkTokens(const Config& config) {
  const std::pair<const char*, const std::string*> tokens[] = {
      {"token", &config.Auth.Token}, {"app_token", &config.Base.AppToken}};
  for (const auto& [key, value] : tokens) {
    for (char c : *value) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F) {
        return Fail(std::string("the value of ") + key + " holds a control character");
      }
    }
  }
  return {};
}

}  // namespace

Result<std::string> WriteConfig(const std::string& beacon, const std::string& product_type,
                                const std::string& app_name, const std::string& app_token,
                                const std::string& token) {
  Config config;
  config.Base.Beacon = beacon;
  config.Base.ProductType = product_type;
  config.Base.AppName = app_name;
  config.Base.AppToken = app_token;
  config.Auth.Token = token;
  // Environment overrides apply to the written values as they do to the read ones.
  config = ApplyEnvOverrides(std::move(config), ProcessEnv());
  if (auto r = CheckInitValues(config.Base.Beacon, config.Base.ProductType); !r) {
    return Fail(r.error());
  }
  if (auto r = checkTokens(config); !r) return Fail(r.error());

  // TOML text must be UTF-8; a file written otherwise could never be read back.
  const std::pair<const char*, const std::string*> values[] = {
      {"token", &config.Auth.Token},
      {"app_name", &config.Base.AppName},
      {"app_token", &config.Base.AppToken},
      {"beacon", &config.Base.Beacon},
      {"product_type", &config.Base.ProductType}};
  for (const auto& [key, value] : values) {
    if (!util::IsValidUtf8(*value)) {
      return Fail(std::string("the value of ") + key + " is not valid UTF-8");
    }
  }

  // Without a known working directory the file is still written there, by its plain name.
  auto cwd = platform::WorkingDir();
  const std::string path =
      cwd ? util::JoinPath(*cwd, kWrittenFileName) : std::string(kWrittenFileName);
  if (auto r = WriteFileOwnerOnly(path, FormatConfigFile(config)); !r) return Fail(r.error());
  return cwd ? path : std::string();
}

}  // namespace quelora::config
