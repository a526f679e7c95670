// Settings from the environment, the sources of the settings, and the checks and hints that
// name them.
#include "config/environment.hpp"

#include <array>

#include "base/strings.hpp"

namespace quelora::config {
namespace {

std::optional<std::string> nonEmpty(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (v && !v->empty()) return v;
  return std::nullopt;
}

std::string orNowhere(const std::string& source) { return source.empty() ? "nowhere" : source; }

std::string variable(std::string_view name) {
  return "the environment variable " + std::string(name);
}

// The four required settings: their value in a Config, their source, their variable names
// and their flag.
struct Required {
  std::string* value;
  std::string* source;
  const char* dotted;
  const char* variable;
  const char* flag;
};

std::array<Required, 4> required(Config& c, SettingSources& s) {
  return {
      {{&c.Base.Beacon, &s.Beacon, "BASE.BEACON", kEnvBeacon, "beacon"},
       {&c.Base.ProductType, &s.ProductType, "BASE.PRODUCT_TYPE", kEnvProductType, "product-type"},
       {&c.Base.AppToken, &s.AppToken, "BASE.APP_TOKEN", kEnvAppToken, "app-token"},
       {&c.Auth.Token, &s.Token, "AUTH.TOKEN", kEnvToken, "token"}}};
}

}  // namespace

void NoteFileSources(const Config& config, const std::string& path, const EnvLookup& env,
                     SettingSources& sources) {
  Config copy = config;
  for (const Required& r : required(copy, sources)) {
    if (r.value->empty()) continue;
    const auto dotted = nonEmpty(env, r.dotted);
    *r.source = dotted && *dotted == *r.value ? variable(r.dotted) : "the file " + path;
  }
}

void OverlayEnvironment(Config& config, const EnvLookup& env, SettingSources& sources) {
  for (const Required& r : required(config, sources)) {
    if (auto v = nonEmpty(env, r.variable)) {
      *r.value = std::move(*v);
      *r.source = variable(r.variable);
    }
  }
}

void NoteFlagSources(const GlobalFlags& flags, SettingSources& sources) {
  const std::pair<const std::string*, std::string*> flagged[] = {
      {&flags.Beacon, &sources.Beacon},
      {&flags.ProductType, &sources.ProductType},
      {&flags.AppToken, &sources.AppToken},
      {&flags.Token, &sources.Token}};
  const char* names[] = {"beacon", "product-type", "app-token", "token"};
  for (size_t i = 0; i < std::size(flagged); ++i) {
    if (!flagged[i].first->empty()) *flagged[i].second = std::string("the flag --") + names[i];
  }
}

std::string DescribeSources(const SettingSources& s) {
  return "settings: beacon from " + orNowhere(s.Beacon) + ", product type from " +
         orNowhere(s.ProductType) + ", app token from " + orNowhere(s.AppToken) +
         ", access token from " + orNowhere(s.Token);
}

NetworkChoice ChosenNetwork(const GlobalFlags& flags, const EnvLookup& env) {
  NetworkChoice c;
  auto pick = [&](const std::string& flag_value, const char* flag, const char* variable,
                  std::string& value, std::string& source) {
    if (!flag_value.empty()) {
      value = flag_value;
      source = std::string("the flag --") + flag;
    } else if (auto v = nonEmpty(env, variable)) {
      value = *v;
      source = std::string("the environment variable ") + variable;
    }
  };
  pick(flags.Proxy, "proxy", kEnvProxy, c.Proxy, c.ProxySource);
  pick(flags.CaFile, "ca-file", kEnvCaFile, c.CaFile, c.CaFileSource);
  return c;
}

bool AllowFailure(const EnvLookup& env) {
  const auto v = env(kEnvAllowFailure);
  if (!v) return false;
  const std::string lower = base::ToLowerAscii(*v);
  return lower == "1" || lower == "true";
}

std::optional<std::string> AddressProblem(std::string_view address) {
  const size_t sep = address.find("://");
  if (sep == std::string_view::npos) {
    return "has no scheme: it needs http:// or https:// in front";
  }
  const std::string scheme = base::ToLowerAscii(address.substr(0, sep));
  if (scheme != "http" && scheme != "https") {
    return "has the scheme \"" + std::string(address.substr(0, sep)) +
           "\": it needs http:// or https://";
  }
  std::string_view authority = address.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // The host ends at the port's colon; a bracketed IPv6 address keeps its own colons.
  const size_t colon = authority.starts_with('[') ? authority.find(']') + 1 : authority.rfind(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || host == "[]") return std::string("has no host");
  // The transport refuses these at every request; say so when the address is given.
  for (char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return std::string("holds a space or a control character");
  }
  if (colon < authority.size() && authority[colon] == ':' && colon + 1 < authority.size()) {
    const std::string_view port = authority.substr(colon + 1);
    bool valid = port.size() <= 5;
    for (char c : port) valid = valid && c >= '0' && c <= '9';
    if (!valid || std::stoul(std::string(port)) - 1 >= 65535) {
      // Not quoted: in a malformed address the "port" may be part of a password.
      return std::string("has a port that is not a number from 1 to 65535");
    }
  }
  return std::nullopt;
}

std::string ShownAddress(std::string_view address) {
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  const size_t sep = address.find("://");
  const size_t start = sep != std::string_view::npos && sep < at ? sep + 3 : 0;
  return std::string(address.substr(0, start)) + "xxxxx" + std::string(address.substr(at));
}

}  // namespace quelora::config
