// The collection driver: decides for every path whether it is a project, a module or a normal
// path, makes the collection jobs and runs them.
#include "harmony/driver.hpp"

#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "harmony/collect.hpp"
#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/task_pool.hpp"

namespace quelora::harmony {
namespace {

constexpr const char* kUnknownProject = "Unknown";

// The state of one Process call and the jobs it makes.
class Driver {
 public:
  Driver(CollectOption& option, std::vector<std::string> kinds)
      : option_(option), kinds_(std::move(kinds)) {}

  void AddPath(const std::string& arg);
  std::vector<collectTaskOption> TakeJobs() { return std::move(jobs_); }
  const std::vector<std::string>& Looked() const { return looked_; }
  std::vector<std::string>& LeftOut() { return left_out_; }

 private:
  void AddProject(const std::string& arg, const std::string& abs, const HApp& app);
  void AddModule(const std::string& abs, const HModule& module);
  void AddNormalPath(const std::string& abs);
  // False (and a Warn line) when a name from the project files cannot name a file.
  bool NamesUsable(const HModule& module, const std::string& dir) const;
  collectTaskOption Job(bool normal, const std::string& path) const;
  // A directory whose project files cannot be read: whatever it holds is left out, and said.
  void LeaveOut(const std::string& dir, const Error& error);

  CollectOption& option_;
  const std::vector<std::string> kinds_;
  std::string project_name_;
  std::map<std::string, std::set<std::string>> seen_modules_;
  std::set<std::string> seen_normal_paths_;
  std::vector<collectTaskOption> jobs_;
  std::vector<std::string> looked_;  // every path looked in, resolved
  std::vector<std::string> left_out_;
};

// Where a run that found nothing looked and what it looked for there, in the layouts the
// collector knows, with the run's product and target.
std::string nothingFoundHint(const std::vector<std::string>& looked, const CollectOption& o) {
  std::string where;
  for (const std::string& p : looked) where += (where.empty() ? "" : ", ") + p;
  if (where.empty()) where = "no path (give the project, module or folders to collect)";
  const std::string build = "build/" + o.Product;
  return "nothing collected from " + where +
         "; looked for, in a project (AppScope/app.json5, build-profile.json5) or a module "
         "(src/main/module.json5, oh-package.json5): " +
         build + "/cache/" + o.Target + "/" + o.Target +
         "@CompileArkTS (@HarCompileArkTS for a har)/esmodule/release/sourceMaps.map and "
         "obfuscation/nameCache.json, and " +
         build + "/intermediates/libs/" + o.Target +
         "/<arch>/*.so; in other folders (with --module and --package): *sourcemap*.map, "
         "*namecache*.json and <arch>/*.so, <arch> being armeabi-v7a, arm64-v8a or x86_64";
}

collectTaskOption Driver::Job(bool normal, const std::string& path) const {
  collectTaskOption j;
  j.normal = normal;
  j.path = path;
  j.product = option_.Product;
  j.target = option_.Target;
  j.kinds = kinds_;
  return j;
}

void Driver::LeaveOut(const std::string& dir, const Error& error) {
  logger::Error("left out: ", dir, ": ", error);
  left_out_.push_back(dir);
}

bool Driver::NamesUsable(const HModule& module, const std::string& dir) const {
  if (IsSafeNameField(module.Name) && IsSafeNameField(module.PackageName)) return true;
  logger::Warn(
      "module name or package name holds a path separator or a control character, ignore module: ",
      module.Name, ", package: ", module.PackageName, ", path: ", dir);
  return false;
}

void Driver::AddPath(const std::string& arg) {
  const Result<std::string> cwd = platform::WorkingDir();
  if (!cwd && !util::IsAbsPath(arg)) {
    logger::Error("cannot resolve path:", arg, "error:", cwd.error());
    return;
  }
  std::optional<std::string> beside;
  if (auto r = util::ResolveBesideExecutable(arg)) beside = std::move(*r);
  const std::string abs = ResolveArgPath(arg, cwd.value_or(""), beside);
  looked_.push_back(abs);
  logger::Debug("looking in ", abs, " for a project, a module or files");
  // A path whose project files cannot be read may be a project or a module: it is not taken
  // for a plain folder.
  Result<std::optional<HApp>> app = ReadProjectRoot(abs);
  if (!app) {
    LeaveOut(abs, app.error());
    return;
  }
  if (*app) {
    AddProject(arg, abs, **app);
    return;
  }
  Result<std::optional<HModule>> module = ReadModuleRoot(abs);
  if (!module) {
    LeaveOut(abs, module.error());
    return;
  }
  if (shouldCollectModule(*module, option_)) {
    AddModule(abs, **module);
    return;
  }
  AddNormalPath(abs);
}

void Driver::AddProject(const std::string& arg, const std::string& abs, const HApp& app) {
  logger::Info("HarmonyOS NEXT project detected, path: ", abs);
  if (!EnsureUniqueProject(project_name_, app.BundleName)) return;
  setUploadOption(option_, app);
  std::set<std::string>& seen = seen_modules_[app.BundleName];
  const auto listed = ReadAppModules(abs);
  if (!listed) {
    LeaveOut(abs, listed.error());
    return;
  }
  const auto& modules = *listed;
  if (modules.empty()) {
    logger::Warn("cannot find any modules in HarmonyOS NEXT project, path:", arg);
    return;
  }
  const std::string root = util::CleanPath(abs);
  for (const auto& entry : modules) {
    if (!entry || seen.contains(entry->name)) continue;
    const std::string dir =
        util::JoinPath(abs, entry->srcPath.empty() ? entry->name : entry->srcPath);
    // "srcPath" (or "name") comes from the project's files: a module directory outside the
    // project is never read.
    if (util::CleanPath(dir) != root && !util::IsWithin(root, dir)) {
      logger::Warn("module directory lies outside the HarmonyOS NEXT project, ignore module: ",
                   entry->name, ", path: ", dir);
      continue;
    }
    // A module whose files cannot be read cannot be told by its name either: left out, whatever
    // the filters.
    Result<std::optional<HModule>> read = ReadModuleRoot(dir);
    if (!read) {
      LeaveOut(dir, read.error());
      continue;
    }
    const std::optional<HModule>& module = *read;
    if (!shouldCollectModule(module, option_)) continue;
    if (!NamesUsable(*module, dir)) continue;
    logger::Info("HarmonyOS NEXT module detected(project mode), module: ", module->Name,
                 ", path: ", dir);
    if (seen.insert(module->Name).second) {
      collectTaskOption j = Job(false, dir);
      j.module = module->Name;
      j.packageName = module->PackageName;
      j.moduleType = module->Type;
      jobs_.push_back(std::move(j));
    }
  }
}

void Driver::AddModule(const std::string& abs, const HModule& module) {
  if (!NamesUsable(module, abs)) return;
  logger::Info("HarmonyOS NEXT module detected(module mode), module: ", module.Name,
               ", path: ", abs);
  // The parent of the cleaned path, so that "project/entry/" finds "project". The project only
  // names the versions; one whose file cannot be read is said so and the module collected.
  const std::string parent = util::DirName(util::CleanPath(abs));
  Result<std::optional<HApp>> read = ReadProjectRoot(parent);
  if (!read) logger::Warn("cannot read the project around the module: ", read.error());
  const std::optional<HApp> app = read.value_or(std::nullopt);
  std::string project;
  if (app) {
    logger::Info("HarmonyOS NEXT project detected in module parent path:", abs);
    project = app->BundleName;
  } else {
    logger::Warn("HarmonyOS NEXT project NOT detected in module parent path:", abs);
    project = kUnknownProject;
  }
  if (!EnsureUniqueProject(project_name_, project)) return;
  if (app) setUploadOption(option_, *app);
  if (seen_modules_[project].insert(module.Name).second) {
    collectTaskOption j = Job(false, abs);
    j.module = module.Name;
    j.packageName = module.PackageName;
    j.moduleType = module.Type;
    jobs_.push_back(std::move(j));
  }
}

void Driver::AddNormalPath(const std::string& abs) {
  if (seen_normal_paths_.contains(abs)) return;
  logger::Info("normal path detected: ", abs);
  const std::string module =
      option_.Modules && !option_.Modules->empty() ? option_.Modules->front() : "";
  const std::string package =
      option_.Packages && !option_.Packages->empty() ? option_.Packages->front() : "";
  if (module.empty() || package.empty()) {
    logger::Warn("module and package are not both set, ignore path: ", abs);
    return;
  }
  // The two values name every file of the path: they must not lead out of the sub-directories.
  if (!IsSafeNameField(module) || !IsSafeNameField(package)) {
    logger::Warn(
        "--module or --package value holds a path separator or a control character, ignore path: ",
        abs);
    return;
  }
  collectTaskOption j = Job(true, abs);
  j.module = module;
  j.packageName = package;
  jobs_.push_back(std::move(j));
  seen_normal_paths_.insert(abs);
}

}  // namespace

bool EnsureUniqueProject(std::string& project_name, const std::string& name) {
  if (project_name.empty()) {
    project_name = name;
    return true;
  }
  if (project_name == name) return true;
  logger::Warn("only one HarmonyOS NEXT project is allowed, currentName project name:",
               project_name, "new project name:", name);
  return false;
}

bool shouldCollectModule(const std::optional<HModule>& module, const CollectOption& option) {
  if (!module) return false;
  auto contains = [](const std::vector<std::string>& list, const std::string& value) {
    for (const std::string& v : list) {
      if (v == value) return true;
    }
    return false;
  };
  if (option.Modules && !contains(*option.Modules, module->Name)) return false;
  if (option.Packages && !contains(*option.Packages, module->PackageName)) return false;
  return true;
}

void setUploadOption(CollectOption& option, const HApp& app) {
  if (option.AppVersion.empty()) option.AppVersion = app.VersionName;
  if (option.BuildId.empty()) option.BuildId = app.BuildId;
}

std::string ResolveArgPath(const std::string& arg, const std::string& cwd,
                           const std::optional<std::string>& beside) {
  if (util::IsAbsPath(arg)) return arg;
  std::string here = util::JoinPath(cwd, arg);
  auto exists = [](const std::string& p) { return util::FileExists(p) || util::DirExists(p); };
  if (!exists(here) && beside && exists(*beside)) {
    logger::Info("path ", arg, " not found in the working directory, using ", *beside,
                 " beside the program");
    return *beside;
  }
  return here;
}

Result<Collection> Collect(const std::vector<std::string>& paths, const CollectOption& given,
                           const std::string& collect_dir, CollectProgress* progress) {
  // The run's own copy: the project fills the versions, and package names take "+" for "/".
  CollectOption option = given;
  if (option.Packages) {
    for (std::string& p : *option.Packages) p = transferPackageName(p);
  }

  Driver driver(option, SelectedKinds(option));
  for (const std::string& arg : paths) driver.AddPath(arg);
  std::vector<collectTaskOption> jobs = driver.TakeJobs();
  Collection collection;
  collection.LeftOut = std::move(driver.LeftOut());
  for (collectTaskOption& j : jobs) j.outDir = collect_dir;

  std::vector<JobFiles> found(jobs.size());
  {
    util::TaskGroup walks;
    for (size_t i = 0; i < jobs.size(); ++i) {
      walks.Run([&, i] {
        const collectTaskOption& j = jobs[i];
        found[i] = j.normal ? collectNormalFiles(j, progress) : collectModuleFiles(j, progress);
        const int n = found[i].count();
        logger::Info(n, n == 1 ? " file" : " files", " collected from path: ", j.path,
                     " (including overwritten files)");
      });
    }
    walks.Wait();
  }
  int total = 0;
  for (JobFiles& f : found) {
    total += f.count();
    for (FileCopy& c : f.copies) collection.Copies.push_back(std::move(c));
    for (SharedObject& o : f.objects) collection.SharedObjects.push_back(std::move(o));
    for (std::string& p : f.leftOut) collection.LeftOut.push_back(std::move(p));
  }
  if (total == 0) {
    logger::Warn(nothingFoundHint(driver.Looked(), option));
    return Fail("no files to collect");
  }
  collection.AppVersion = option.AppVersion;
  collection.BuildId = option.BuildId;
  return collection;
}

}  // namespace quelora::harmony
