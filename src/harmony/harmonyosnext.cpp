#include "harmony/harmonyosnext.hpp"

#include <iterator>
#include <nlohmann/json.hpp>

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

std::optional<std::string> readConfigText(const std::string& path) {
  auto text = util::ReadWholeFile(path, kMaxConfigFileSize);
  if (!text) return std::nullopt;
  return std::move(*text);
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
void load(const std::string& dir, const std::string& rel, Record& record) {
  if (!util::DirExists(dir)) return;
  const std::string path = util::JoinPath(dir, rel);
  if (!util::FileExists(path)) return;
  auto text = readConfigText(path);
  if (!text) return;
  auto doc = util::ParseJson5(*text);
  if (!doc || !DecodeConfig(*doc, record)) {
    // The decoder's own text is not logged (it may quote the file).
    logger::Error("fail to parse config file:", path);
  }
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

void loadConfigFile(const std::string& dir, const std::string& rel, AppConfig& record) {
  load(dir, rel, record);
}
void loadConfigFile(const std::string& dir, const std::string& rel, ModuleConfig& record) {
  load(dir, rel, record);
}
void loadConfigFile(const std::string& dir, const std::string& rel, ModulePackageConfig& record) {
  load(dir, rel, record);
}
void loadConfigFile(const std::string& dir, const std::string& rel, AppBuildProfileConfig& record) {
  load(dir, rel, record);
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

std::optional<HApp> IdentifyProjectRoot(const std::string& dir) {
  AppConfig config;
  loadConfigFile(dir, "AppScope/app.json5", config);
  if (!checkAppConfigValid(config)) return std::nullopt;
  HApp app{config.app->bundleName, config.app->versionName, ""};
  if (config.app->appEnvironments) {
    app.BuildId = getBuildIdFromAppEnvironments(*config.app->appEnvironments);
  }
  return app;
}

std::optional<HModule> IdentifyModuleRoot(const std::string& dir) {
  ModuleConfig module;
  loadConfigFile(dir, "src/main/module.json5", module);
  if (!checkModuleConfigValid(module)) return std::nullopt;
  ModulePackageConfig package;
  loadConfigFile(dir, "oh-package.json5", package);
  if (!checkModulePackageConfigValid(package)) return std::nullopt;
  return HModule{module.module->name, transferPackageName(package.name), module.module->type};
}

std::vector<std::optional<BuildProfileModule>> GetAppModules(const std::string& dir) {
  AppBuildProfileConfig config;
  loadConfigFile(dir, "build-profile.json5", config);
  if (!checkAppBuildProfileConfigValid(config)) return {};
  return std::move(*config.modules);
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
