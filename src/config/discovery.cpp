// Finding the configuration file: explicit path, or the working and home directories.
#include <algorithm>

#include "config/config_file.hpp"
#include "util/file.hpp"
#include "util/path.hpp"

namespace quelora::config {
namespace {

std::optional<std::string> nonEmpty(const EnvLookup& env, const std::string& name) {
  auto v = env(name);
  if (v && !v->empty()) return v;
  return std::nullopt;
}

// Absolute and cleaned, without a trailing separator, so that equal directories compare equal.
std::string absDir(const std::string& dir, const std::string& cwd) {
  return util::IsAbsPath(dir) ? util::CleanPath(dir) : util::JoinPath(cwd, dir);
}

}  // namespace

// On POSIX only HOME: the packaged program is static and has no user database to ask (no
// NSS). On Windows HOME still comes first (Git Bash and MSYS set it), then the variables
// Windows itself sets for every user.
Result<std::string> HomeDir(const EnvLookup& env, util::PathStyle style) {
  if (auto home = nonEmpty(env, "HOME")) return *home;
  if (style != util::PathStyle::Windows) return Fail("HOME is not set");
  if (auto profile = nonEmpty(env, "USERPROFILE")) return *profile;
  auto drive = nonEmpty(env, "HOMEDRIVE");
  auto path = nonEmpty(env, "HOMEPATH");
  if (drive && path) return *drive + *path;
  return Fail("HOMEDRIVE, HOMEPATH, or USERPROFILE are blank");
}

Result<Discovery> Discover(const std::string& config_path, const std::string& cwd,
                           const EnvLookup& env) {
  Discovery d;
  // --config wins over QUELORA_CONFIG, which wins over the search.
  const std::string explicit_path =
      !config_path.empty() ? config_path : nonEmpty(env, "QUELORA_CONFIG").value_or("");
  if (!explicit_path.empty()) {
    d.explicit_path = explicit_path;
    return d;
  }
  // Containers often run without HOME: the working directory is then the only place.
  std::vector<std::string> dirs = {cwd};
  if (auto home = HomeDir(env)) {
    dirs.push_back(std::move(*home));
  } else {
    d.home_skipped = home.error().message();
  }
  for (const std::string& dir : dirs) {
    std::string abs = absDir(dir, cwd);
    if (std::find(d.search_dirs.begin(), d.search_dirs.end(), abs) == d.search_dirs.end()) {
      d.search_dirs.push_back(std::move(abs));
    }
  }
  return d;
}

std::optional<std::string> LocateConfigFile(const Discovery& discovery) {
  if (!discovery.explicit_path.empty()) return discovery.explicit_path;
  for (const std::string& dir : discovery.search_dirs) {
    for (std::string_view name : kConfigFileNames) {
      std::string candidate = util::JoinPath(dir, name);
      if (util::FileExists(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace quelora::config
