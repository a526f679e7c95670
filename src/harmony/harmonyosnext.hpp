#pragma once
// Project and module identification: the four JSON5 files of a HarmonyOS NEXT project that
// say whether a directory is a project root, a module root or neither.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelora::harmony {

// A recognised project.
struct HApp {
  std::string BundleName;   // non-empty
  std::string VersionName;  // non-empty
  std::string BuildId;      // may be empty
  bool operator==(const HApp&) const = default;
};

// A recognised module.
struct HModule {
  std::string Name;         // "name" of src/main/module.json5, non-empty
  std::string PackageName;  // "name" of oh-package.json5 after transferPackageName, non-empty
  std::string Type;         // "type" of src/main/module.json5, non-empty
  bool operator==(const HModule&) const = default;
};

// The records the project files are decoded into. An absent object, list or list element
// (std::nullopt) differs from a present one with empty strings.
struct AppEnvironment {
  std::string name;
  std::string value;
};

struct AppConfig {  // "AppScope/app.json5"
  struct App {
    std::string bundleName;
    std::string versionName;
    std::optional<std::vector<std::optional<AppEnvironment>>> appEnvironments;
  };
  std::optional<App> app;
};

struct ModuleConfig {  // "src/main/module.json5"
  struct Module {
    std::string name;
    std::string type;
  };
  std::optional<Module> module;
};

struct ModulePackageConfig {  // "oh-package.json5"
  std::string name;
};

struct BuildProfileModule {
  std::string name;
  std::string srcPath;  // relative to the project root; may be empty
};

struct AppBuildProfileConfig {  // "build-profile.json5"
  std::optional<std::vector<std::optional<BuildProfileModule>>> modules;
};

// Fill a record from a decoded document. Object keys match the record's keys exactly or, when
// none does, without regard to ASCII letter case; other keys are ignored. A value of the wrong
// type leaves its field as it was and makes the result false; the other fields are still
// filled. A null leaves a string as it was and makes an object, list or element absent.
bool DecodeConfig(const nlohmann::json& doc, AppConfig& out);
bool DecodeConfig(const nlohmann::json& doc, ModuleConfig& out);
bool DecodeConfig(const nlohmann::json& doc, ModulePackageConfig& out);
bool DecodeConfig(const nlohmann::json& doc, AppBuildProfileConfig& out);

// Fills `record` from the JSON5 file `dir`/`rel` when `dir` is a directory and the file a
// readable file. A file that is not valid JSON5, or whose values have the wrong types, logs
// "fail to parse config file:" and its path at Error level.
void loadConfigFile(const std::string& dir, const std::string& rel, AppConfig& record);
void loadConfigFile(const std::string& dir, const std::string& rel, ModuleConfig& record);
void loadConfigFile(const std::string& dir, const std::string& rel, ModulePackageConfig& record);
void loadConfigFile(const std::string& dir, const std::string& rel, AppBuildProfileConfig& record);

bool checkAppConfigValid(const AppConfig& c);
bool checkModuleConfigValid(const ModuleConfig& c);
bool checkModulePackageConfigValid(const ModulePackageConfig& c);
bool checkAppBuildProfileConfigValid(const AppBuildProfileConfig& c);

// The project whose root is the absolute directory `dir`, from "AppScope/app.json5".
std::optional<HApp> IdentifyProjectRoot(const std::string& dir);
// The module whose root is the absolute directory `dir`, from "src/main/module.json5" and
// "oh-package.json5".
std::optional<HModule> IdentifyModuleRoot(const std::string& dir);
// The "modules" list of `dir`/build-profile.json5 as read (nulls included); empty when the
// file, the key or the list is missing.
std::vector<std::optional<BuildProfileModule>> GetAppModules(const std::string& dir);

// Every "/" replaced by "+" (scope/lib becomes scope+lib).
std::string transferPackageName(std::string_view name);
// The value of the first non-null element named exactly "quelora_build_id" with a non-empty
// value, or "".
std::string getBuildIdFromAppEnvironments(
    const std::vector<std::optional<AppEnvironment>>& environments);

}  // namespace quelora::harmony
