#include "harmony/harmonyosnext.hpp"

#include <iterator>
#include <nlohmann/json.hpp>

#include "harmony/jobs.hpp"
#include "logger/logger.hpp"
#include "util/file.hpp"
#include "util/json5.hpp"
#include "util/path.hpp"

namespace quelora::harmony {
namespace {

using nlohmann::json;

// Project files are a few kilobytes; anything far larger, or anything but a regular file (a
// FIFO would block the read), counts as unreadable.
constexpr size_t kMaxConfigFileSize = 16 * 1024 * 1024;

// The text of the project file `dir`/`rel`; nothing when `dir` is no folder or holds no such
// file; an error when the file is there but cannot be read (no permission on it or on a folder
// on the way, a link that leads nowhere, a FIFO, a file far too large): such a directory may
// well be a project or module that a run must not pass over without a word.
Result<std::optional<std::string>> configText(const std::string& dir, const std::string& rel) {
  auto dir_info = detail::LookAt(dir);
  if (!dir_info) return Fail(std::move(dir_info.error()));
  if (!*dir_info || !(*dir_info)->IsDir()) return std::nullopt;
  const std::string path = util::JoinPath(dir, rel);
  auto info = detail::LookAt(path);
  if (!info) return Fail(std::move(info.error()));
  if (!*info || (*info)->IsDir()) return std::nullopt;
  auto text = util::ReadWholeFile(path, kMaxConfigFileSize);
  if (!text) return Fail(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

// Field decoding in the manner of a struct decoder: a mismatch is remembered, the field is
// left alone, and decoding goes on.
class Decoder {
 public:
  bool Ok() const { return ok_; }

  // Starts an object value: false (and a mismatch unless null) when `v` is not an object.
  bool Object(const json& v) {
    if (v.is_object()) return true;
    if (!v.is_null()) ok_ = false;
    return false;
  }

  void String(const json& obj, std::string_view key, std::string& out) {
    const json* v = util::FindMember(obj, key);
    if (v == nullptr || v->is_null()) return;
    if (v->is_string()) {
      out = v->get<std::string>();
    } else {
      ok_ = false;
    }
  }

  // A list of optional records: null elements stay absent, an element of the wrong type is
  // a present, empty record.
  template <class T, class Fill>
  void List(const json& obj, std::string_view key,
            std::optional<std::vector<std::optional<T>>>& out, Fill fill) {
    const json* v = util::FindMember(obj, key);
    if (v == nullptr) return;
    if (v->is_null()) {
      out.reset();
      return;
    }
    if (!v->is_array()) {
      ok_ = false;
      return;
    }
    out.emplace();
    for (const json& e : *v) {
      if (e.is_null()) {
        out->emplace_back(std::nullopt);
        continue;
      }
      T item{};
      if (Object(e)) fill(e, item);
      out->emplace_back(std::move(item));
    }
  }

  // A nested optional record.
  template <class T, class Fill>
  void Nested(const json& obj, std::string_view key, std::optional<T>& out, Fill fill) {
    const json* v = util::FindMember(obj, key);
    if (v == nullptr) return;
    if (!Object(*v)) {
      if (v->is_null()) out.reset();
      return;
    }
    if (!out) out.emplace();
    fill(*v, *out);
  }

 private:
  bool ok_ = true;
};

template <class Record>
Result<void> load(const std::string& dir, const std::string& rel, Record& record) {
  auto text = configText(dir, rel);
  if (!text) return Fail(std::move(text.error()));
  if (!*text) return {};
  auto doc = util::ParseJson5(**text);
  if (!doc || !DecodeConfig(*doc, record)) {
    // The decoder's own text is not logged (it may quote the file).
    logger::Error("fail to parse config file:", util::JoinPath(dir, rel));
  }
  return {};
}

}  // namespace

bool DecodeConfig(const json& doc, AppConfig& out) {
  Decoder d;
  if (!d.Object(doc)) return d.Ok();
  d.Nested(doc, "app", out.app, [&](const json& app, AppConfig::App& a) {
    d.String(app, "bundleName", a.bundleName);
    d.String(app, "versionName", a.versionName);
    d.List(app, "appEnvironments", a.appEnvironments, [&](const json& e, AppEnvironment& env) {
      d.String(e, "name", env.name);
      d.String(e, "value", env.value);
    });
  });
  return d.Ok();
}

bool DecodeConfig(const json& doc, ModuleConfig& out) {
  Decoder d;
  if (!d.Object(doc)) return d.Ok();
  d.Nested(doc, "module", out.module, [&](const json& m, ModuleConfig::Module& mod) {
    d.String(m, "name", mod.name);
    d.String(m, "type", mod.type);
  });
  return d.Ok();
}

bool DecodeConfig(const json& doc, ModulePackageConfig& out) {
  Decoder d;
  if (!d.Object(doc)) return d.Ok();
  d.String(doc, "name", out.name);
  return d.Ok();
}

bool DecodeConfig(const json& doc, AppBuildProfileConfig& out) {
  Decoder d;
  if (!d.Object(doc)) return d.Ok();
  d.List(doc, "modules", out.modules, [&](const json& e, BuildProfileModule& m) {
    d.String(e, "name", m.name);
    d.String(e, "srcPath", m.srcPath);
  });
  return d.Ok();
}

Result<void> loadConfigFile(const std::string& dir, const std::string& rel, AppConfig& record) {
  return load(dir, rel, record);
}
Result<void> loadConfigFile(const std::string& dir, const std::string& rel, ModuleConfig& record) {
  return load(dir, rel, record);
}
Result<void> loadConfigFile(const std::string& dir, const std::string& rel,
                            ModulePackageConfig& record) {
  return load(dir, rel, record);
}
Result<void> loadConfigFile(const std::string& dir, const std::string& rel,
                            AppBuildProfileConfig& record) {
  return load(dir, rel, record);
}

bool checkAppConfigValid(const AppConfig& c) {
  return c.app && !c.app->bundleName.empty() && !c.app->versionName.empty();
}

bool checkModuleConfigValid(const ModuleConfig& c) {
  return c.module && !c.module->name.empty() && !c.module->type.empty();
}

bool checkModulePackageConfigValid(const ModulePackageConfig& c) { return !c.name.empty(); }

bool checkAppBuildProfileConfigValid(const AppBuildProfileConfig& c) {
  return c.modules.has_value();
}

Result<std::optional<HApp>> ReadProjectRoot(const std::string& dir) {
  AppConfig config;
  if (auto r = loadConfigFile(dir, "AppScope/app.json5", config); !r) return Fail(r.error());
  if (!checkAppConfigValid(config)) return std::nullopt;
  HApp app{config.app->bundleName, config.app->versionName, ""};
  if (config.app->appEnvironments) {
    app.BuildId = getBuildIdFromAppEnvironments(*config.app->appEnvironments);
  }
  return app;
}

Result<std::optional<HModule>> ReadModuleRoot(const std::string& dir) {
  ModuleConfig module;
  if (auto r = loadConfigFile(dir, "src/main/module.json5", module); !r) return Fail(r.error());
  if (!checkModuleConfigValid(module)) return std::nullopt;
  ModulePackageConfig package;
  if (auto r = loadConfigFile(dir, "oh-package.json5", package); !r) return Fail(r.error());
  if (!checkModulePackageConfigValid(package)) return std::nullopt;
  return HModule{module.module->name, transferPackageName(package.name), module.module->type};
}

Result<std::vector<std::optional<BuildProfileModule>>> ReadAppModules(const std::string& dir) {
  AppBuildProfileConfig config;
  if (auto r = loadConfigFile(dir, "build-profile.json5", config); !r) return Fail(r.error());
  if (!checkAppBuildProfileConfigValid(config)) {
    return std::vector<std::optional<BuildProfileModule>>{};
  }
  return std::move(*config.modules);
}

std::optional<HApp> IdentifyProjectRoot(const std::string& dir) {
  return ReadProjectRoot(dir).value_or(std::nullopt);
}

std::optional<HModule> IdentifyModuleRoot(const std::string& dir) {
  return ReadModuleRoot(dir).value_or(std::nullopt);
}

std::vector<std::optional<BuildProfileModule>> GetAppModules(const std::string& dir) {
  return ReadAppModules(dir).value_or(std::vector<std::optional<BuildProfileModule>>{});
}

std::string transferPackageName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '/') c = '+';
  }
  return out;
}

std::string getBuildIdFromAppEnvironments(
    const std::vector<std::optional<AppEnvironment>>& environments) {
  for (const auto& env : environments) {
    if (env && env->name == "quelora_build_id" && !env->value.empty()) return env->value;
  }
  return "";
}

}  // namespace quelora::harmony
