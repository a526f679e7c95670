// Writing the configuration file: the exact TOML text and the owner-only file write.
#include <cerrno>

#include "base/path_error.hpp"
#include "base/strings.hpp"
#include "config/config_file.hpp"
#include "platform/file.hpp"
#include "platform/temp_file.hpp"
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
    if (!path_.empty()) (void)platform::RemoveFile(path_);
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
  if (literal) return std::string("'").append(value).append("'");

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
          base::AppendHexByte(out, c, true);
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
  if (auto st = platform::LinkStat(path); st && st->IsDir()) {
    return Fail(base::PathError("open", path, EISDIR));
  }
  // Errors name the file being written, not the temporary one beside it.
  auto as_path = [&path](const char* op, const Error& e) {
    return Fail(base::PathError(op, path, base::ErrorNumber(e)));
  };
  // The temporary file is new (never a link) and owner-only from the start; renaming it over
  // `path` replaces whatever is there, a symbolic link included, in one step.
  const std::string dir = util::DirName(path);
  auto temp = platform::TempFile::Create(dir, std::string(util::BaseName(path)) + ".*");
  if (!temp) return as_path("open", temp.error());
  TempFileGuard guard(temp->Path());
  platform::File& file = temp->Open();
  if (auto r = file.SetPermissions(0600); !r) return as_path("chmod", r.error());
  if (auto r = file.WriteAll(text); !r) return as_path("write", r.error());
  if (auto r = file.Sync(); !r) return as_path("sync", r.error());
  if (auto r = file.Close(); !r) return as_path("close", r.error());
  if (auto r = platform::Rename(temp->Path(), path); !r) return as_path("rename", r.error());
  guard.Release();
  // The rename itself reaches the disk with its directory.
  platform::SyncDir(dir);
  return {};
}

}  // namespace quelora::config
