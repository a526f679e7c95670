// The settings of a run: flags and environment, the configuration file under them, validation;
// writing the file.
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

constexpr char kNoFileHint[] =
    "no configuration file found: `quelora-cli init` writes .queloraclirc.toml in the working "
    "directory, or pass the flags above";

// The configuration of the file at `path` (none found: nothing), or nothing when it is not
// usable; `used` names the file that gave it.
std::optional<Config> loadConfigFromFile(const std::optional<std::string>& path,
                                         const Discovery& discovery, const EnvLookup& env,
                                         std::string& used) {
  Result<std::string> text = Fail("no configuration file");
  if (path) text = util::ReadWholeFile(*path, kMaxConfigFileBytes);
  ParsedConfig parsed;
  if (text) parsed = ParseConfigText(*text, env);
  if (path) {
    if (auto warning = UnusedFileWarning(*path, text ? nullptr : &text.error(), parsed)) {
      logger::Warn(*warning);
    }
  }
  switch (parsed.status) {
    case ParsedConfig::Status::NotToml:
      logger::Debug("config file not found");
      if (!discovery.home_skipped.empty() && !path) {
        logger::Debug(discovery.home_skipped + ": the home directory was not searched");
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

void OverlayFlags(Config& config, const GlobalFlags& flags) {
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

Settings Load(const GlobalFlags& flags, const EnvLookup& env) {
  Settings s;
  OverlayEnvironment(s.Values, env, s.Sources);
  OverlayFlags(s.Values, flags);
  NoteFlagSources(flags, s.Sources);
  s.LogLevel = flags.LogLevel;
  const std::optional<std::string> no_color = env(kEnvNoColor);
  s.Color = !no_color || no_color->empty();
  s.Network = ChosenNetwork(flags, env);
  s.Demangler = env(kEnvDemangler);
  s.AllowFailure = AllowFailure(env);
  return s;
}

void ReadConfigFile(Settings& settings, const Discovery& discovery, const EnvLookup& env) {
  settings.FileRead = true;
  const std::optional<std::string> path = LocateConfigFile(discovery);
  settings.FileFound = path.has_value();
  std::string used;
  const std::optional<Config> file = loadConfigFromFile(path, discovery, env, used);
  if (!file) return;
  SettingSources file_sources;
  NoteFileSources(*file, used, env, file_sources);
  // What the environment or a flag gave stays; the file fills the rest.
  const std::tuple<std::string*, std::string*, const std::string*, const std::string*> fields[] = {
      {&settings.Values.Base.Beacon, &settings.Sources.Beacon, &file->Base.Beacon,
       &file_sources.Beacon},
      {&settings.Values.Base.ProductType, &settings.Sources.ProductType, &file->Base.ProductType,
       &file_sources.ProductType},
      {&settings.Values.Base.AppToken, &settings.Sources.AppToken, &file->Base.AppToken,
       &file_sources.AppToken},
      {&settings.Values.Auth.Token, &settings.Sources.Token, &file->Auth.Token,
       &file_sources.Token},
  };
  for (const auto& [value, source, from_file, file_source] : fields) {
    if (!value->empty()) continue;
    *value = *from_file;
    *source = *file_source;
  }
  settings.Values.Base.AppName = file->Base.AppName;
}

Result<void> Validate(const Settings& settings, bool service_needed) {
  auto messages = ValidationMessages(settings.Values);
  if (!service_needed) {
    std::erase_if(messages, [](const std::string& m) {
      return !m.starts_with("[Config Error] ProductType lost");
    });
  }
  // Settings missing and no file anywhere: most likely nobody has run init here yet.
  const bool point_to_init = !messages.empty() && settings.FileRead && !settings.FileFound;
  // An address the transport cannot use would only fail later as "unsupported protocol
  // scheme"; say what it needs before any request.
  if (const std::string& beacon = settings.Values.Base.Beacon; service_needed && !beacon.empty()) {
    if (auto problem = AddressProblem(beacon)) {
      messages.push_back("[Config Error] Beacon \"" + ShownAddress(beacon) + "\" " + *problem +
                         " (set by " + settings.Sources.Beacon + ").");
    }
  }
  if (messages.empty()) {
    logger::Debug(DescribeSources(settings.Sources));
    return {};
  }
  for (const auto& m : messages) logger::Error(m);
  if (point_to_init) logger::Error(kNoFileHint);
  return Fail("config is invalid");
}

NetworkSettingNames NetworkNames() {
  return {"--proxy, " + std::string(kEnvProxy) + " or the proxy variables",
          "--ca-file <pem> or SSL_CERT_FILE",
          "--ca-file, " + std::string(kEnvCaFile) + ", SSL_CERT_FILE and SSL_CERT_DIR"};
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

Result<std::string> WriteConfig(const Config& answers, const EnvLookup& env) {
  // Environment overrides apply to the written values as they do to the read ones.
  Config config = ApplyEnvOverrides(answers, env);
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
