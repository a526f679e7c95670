// Writing the configuration file: the exact TOML text and the owner-only file write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/config_file.hpp"

namespace quelora::config {
namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string sysError(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

}  // namespace

Config ApplyEnvOverrides(Config config, const EnvLookup& env) {
  const std::pair<const char*, std::string*> vars[] = {
      {"BASE.BEACON", &config.Base.Beacon},    {"BASE.PRODUCT_TYPE", &config.Base.ProductType},
      {"BASE.APP_NAME", &config.Base.AppName}, {"BASE.APP_TOKEN", &config.Base.AppToken},
      {"AUTH.TOKEN", &config.Auth.Token},
  };
  for (const auto& [name, target] : vars) {
    auto v = env(name);
    if (v && !v->empty()) *target = *v;
  }
  return config;
}

std::string TomlString(std::string_view value) {
  bool literal = true;
  for (unsigned char c : value) {
    if (c == '\'' || (isControl(c) && c != '\t')) {
      literal = false;
      break;
    }
  }
  if (literal) return "'" + std::string(value) + "'";

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (isControl(c)) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string FormatConfigFile(const Config& config) {
  std::string out;
  out += "[auth]\n";
  out += "token = " + TomlString(config.Auth.Token) + "\n";
  out += "\n[base]\n";
  out += "app_name = " + TomlString(config.Base.AppName) + "\n";
  out += "app_token = " + TomlString(config.Base.AppToken) + "\n";
  out += "beacon = " + TomlString(config.Base.Beacon) + "\n";
  out += "product_type = " + TomlString(config.Base.ProductType) + "\n";
  return out;
}

Result<void> WriteFileOwnerOnly(const std::string& path, std::string_view text) {
  // Not truncated at open: the permissions are narrowed first, so that a file that cannot be
  // made private is left as it was.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(sysError("open", path, errno));
  auto fail = [&](const char* op) {
    int err = errno;
    ::close(fd);
    return Fail(sysError(op, path, err));
  };
  if (::fchmod(fd, 0600) != 0) return fail("chmod");
  if (::ftruncate(fd, 0) != 0) return fail("truncate");
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) return Fail(sysError("close", path, errno));
  return {};
}

}  // namespace quelora::config
