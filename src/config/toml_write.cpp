// Writing the configuration file: the exact TOML text and the owner-only file write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/path_error.hpp"
#include "config/config_file.hpp"
#include "platform/fd.hpp"
#include "util/path.hpp"

namespace quelora::config {
namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Removes the temporary file unless it was renamed into place.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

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
  // A directory in the way is named as such rather than as a failed rename.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Fail(base::PathError("open", path, EISDIR));
  }
  // The temporary file is new (never a link) and owner-only from the start; renaming it over
  // `path` replaces whatever is there, a symbolic link included, in one step.
  std::string temp = path + ".XXXXXX";
  platform::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return Fail(base::PathError("open", path, errno));
  TempFileGuard guard(temp);
  auto fail = [&](const char* op) { return Fail(base::PathError(op, path, errno)); };
  if (::fchmod(fd.get(), 0600) != 0) return fail("chmod");
  if (auto w = platform::WriteAll(fd.get(), text, path); !w) return w;
  if (::fsync(fd.get()) != 0) return fail("sync");
  if (auto closed = fd.Close(path); !closed) return closed;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return Fail(base::PathError("rename", path, errno));
  }
  guard.Release();
  // The rename itself reaches the disk with its directory.
  platform::UniqueFd dir(::open(util::DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return {};
}

}  // namespace quelora::config
