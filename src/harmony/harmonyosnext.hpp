#pragma once
// Project and module identification: the four JSON5 files of a HarmonyOS NEXT project that
// say whether a directory is a project root, a module root or neither.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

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
// regular file. A file that is not valid JSON5, or whose values have the wrong types, logs
// "fail to parse config file:" and its path at Error level. A file that is there but cannot
// be read (no permission on it or on a folder on the way, a link that leads nowhere, a FIFO,
// a file of more than 16 MiB) is the error; an absent one is none.
Result<void> loadConfigFile(const std::string& dir, const std::string& rel, AppConfig& record);
Result<void> loadConfigFile(const std::string& dir, const std::string& rel, ModuleConfig& record);
Result<void> loadConfigFile(const std::string& dir, const std::string& rel,
                            ModulePackageConfig& record);
Result<void> loadConfigFile(const std::string& dir, const std::string& rel,
                            AppBuildProfileConfig& record);

bool checkAppConfigValid(const AppConfig& c);
bool checkModuleConfigValid(const ModuleConfig& c);
bool checkModulePackageConfigValid(const ModulePackageConfig& c);
bool checkAppBuildProfileConfigValid(const AppBuildProfileConfig& c);

// The project whose root is the absolute directory `dir`, from "AppScope/app.json5".
// Nothing when `dir` is no project; the error when the file cannot be read (loadConfigFile).
Result<std::optional<HApp>> ReadProjectRoot(const std::string& dir);
// The module whose root is the absolute directory `dir`, from "src/main/module.json5" and
// "oh-package.json5"; nothing when `dir` is no module, the error when a file cannot be read.
Result<std::optional<HModule>> ReadModuleRoot(const std::string& dir);
// The "modules" list of `dir`/build-profile.json5 as read (nulls included); empty when the
// file, the key or the list is missing; the error when the file cannot be read.
Result<std::vector<std::optional<BuildProfileModule>>> ReadAppModules(const std::string& dir);

// The same with a file that cannot be read taken as none, for a caller that only asks what a
// directory is.
std::optional<HApp> IdentifyProjectRoot(const std::string& dir);
std::optional<HModule> IdentifyModuleRoot(const std::string& dir);
std::vector<std::optional<BuildProfileModule>> GetAppModules(const std::string& dir);

// Every "/" replaced by "+" (scope/lib becomes scope+lib).
std::string transferPackageName(std::string_view name);
// The value of the first non-null element named exactly "quelora_build_id" with a non-empty
// value, or "".
std::string getBuildIdFromAppEnvironments(
    const std::vector<std::optional<AppEnvironment>>& environments);

}  // namespace quelora::harmony
