// The collection driver with the module and normal-path collectors on project trees made
// by tests/fixtures/harmony/make_project.py, holding real shared objects from the ELF fixtures.
#include "harmony/collect.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "harmony/driver.hpp"
#include "platform/executable_path.hpp"
#include "symbols/convert.hpp"
#include "test_support.hpp"
#include "util/path.hpp"

namespace quelora::harmony {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::allKinds;
using testing::captureLog;
using testing::elfFixture;
using testing::linesStarting;
using testing::listTree;
using testing::makeProject;
using testing::ReadFile;
using testing::sorted;
using testing::TempDir;
using testing::WriteFile;

// The warning of a run that collected nothing from `where`, with the default product and target.
std::string nothingFound(const std::string& where) {
  return "WRN nothing collected from " + where +
         "; looked for, in a project (AppScope/app.json5, build-profile.json5) or a module "
         "(src/main/module.json5, oh-package.json5): build/default/cache/default/default@"
         "CompileArkTS (@HarCompileArkTS for a har)/esmodule/release/sourceMaps.map and "
         "obfuscation/nameCache.json, and build/default/intermediates/libs/default/<arch>/*.so; "
         "in other folders (with --module and --package): *sourcemap*.map, *namecache*.json "
         "and <arch>/*.so, <arch> being armeabi-v7a, arm64-v8a or x86_64";
}

std::string collected(int n, const std::string& path) {
  return "INF " + std::to_string(n) + (n == 1 ? " file" : " files") +
         " collected from path: " + path + " (including overwritten files)";
}

// Each symbol file of `out` is byte for byte what ConvertToFile writes for its shared object.
void expectSymbolFilesAsConversionWrites(const std::string& out,
                                         const std::map<std::string, std::string>& sourceOf) {
  TempDir ref;
  for (const auto& [name, so] : sourceOf) {
    SCOPED_TRACE(name);
    const std::string got = out + "/hSymbol/" + name;
    ASSERT_TRUE(fs::exists(got));
    // The architecture is the third "&" field.
    std::string arch = name;
    for (int i = 0; i < 2; ++i) arch = arch.substr(arch.find('&') + 1);
    arch = arch.substr(0, arch.find('&'));
    symbols::ElfParseOption option{so, arch, ref / "want.symbol", 0};
    captureLog([&] { ASSERT_TRUE(symbols::ConvertToFile(option).has_value()); });
    EXPECT_EQ(ReadFile(got), ReadFile(option.OutPath));
  }
}

// A project with several modules (a har module, a module nested two levels down, a module of
// type "HAR", a module listed twice, one whose directory is missing), product and target other
// than "default", and noise in the library folders, given together with one of its modules and
// then again.
TEST(Process, ProjectModulesAndDuplicates) {
  REQUIRE_ELF_FIXTURES();
  TempDir tmp;
  const std::string proj = tmp / "proj";
  const std::string x86 = elfFixture("x86_64-dwarf5.so");
  json entryLibs = {
      {"arm64-v8a/libentry.so", elfFixture("aarch64-dwarf5-gz.so")},
      {"x86_64/libentry.so", x86},
      {"armeabi-v7a/libentry.so", elfFixture("armv7-dwarf4.so")},
      {"x86_64/libstripped.so", elfFixture("x86_64-stripped.so")},  // fails: no symbols
      {"x86_64/libnodebug.so", elfFixture("x86_64-nodebug.so")},    // fails: no DWARF
      {"libtop.so", x86},                                           // folder "lite": skipped
      {"arm64-v8a/sub/libdeep.so", x86},                            // folder "sub": skipped
      {"x86_64/libfoo.so.1", x86},
      {"x86_64/libupper.SO", x86},
  };
  makeProject(
      proj,
      {
          {"app",
           {{"bundleName", "com.example.demo"}, {"versionName", "2.0.1"}, {"buildId", "build-42"}}},
          {"product", "release"},
          {"target", "lite"},
          {"modules",
           json::array({
               {{"name", "entry"},
                {"type", "entry"},
                {"package", "entry"},
                {"srcPath", "./entry"},
                {"libs", entryLibs},
                // outputs of another product and target are not read
                {"files",
                 {{"build/default/intermediates/libs/default/x86_64/libwrong.so", {{"copy", x86}}},
                  {"build/default/cache/default/default@CompileArkTS/esmodule/release/"
                   "sourceMaps.map",
                   "{}"}}}},
               nullptr,
               {{"name", "core"},
                {"type", "har"},
                {"package", "@ohos/core"},
                {"srcPath", "./features/net/core"},
                {"nameCache", false},
                {"libs", {{"x86_64/libcore.so", x86}}}},
               {{"name", "feature"},
                {"type", "HAR"},
                {"package", "feature"},
                {"srcPath", "./feature"}},
               {{"name", "entry"}, {"srcPath", "./entry"}, {"write", false}},  // listed twice
               {{"name", "entry"},
                {"profileName", "entryAlias"},
                {"srcPath", "./entry"},
                {"write", false}},
               {{"name", "ghost"}, {"srcPath", "./ghost"}, {"write", false}},  // no such directory
           })},
      });
  const std::string out = tmp / "out/QueloraSymbol_1";
  UploadOption option = allKinds(out);
  option.Product = "release";
  option.Target = "lite";
  std::vector<std::string> log = captureLog([&] {
    EXPECT_TRUE(Process({proj, proj + "/entry", proj}, option).has_value());
  });

  EXPECT_EQ(listTree(out), (std::vector<std::string>{
                               "hSourceMap/",
                               "hSourceMap/core&@ohos+core&sourceMaps.map",
                               "hSourceMap/entry&entry&sourceMaps.map",
                               "hSourceMap/feature&feature&sourceMaps.map",
                               "hSymbol/",
                               "hSymbol/core&@ohos+core&x86_64&libcore.symbol",
                               "hSymbol/entry&entry&arm64-v8a&libentry.symbol",
                               "hSymbol/entry&entry&armeabi-v7a&libentry.symbol",
                               "hSymbol/entry&entry&x86_64&libentry.symbol",
                               "nameCache/",
                               "nameCache/entry&entry&nameCache.json",
                               "nameCache/feature&feature&nameCache.json",
                           }));
  const std::string libs = proj + "/entry/build/release/intermediates/libs/lite/";
  expectSymbolFilesAsConversionWrites(
      out,
      {
          {"entry&entry&arm64-v8a&libentry.symbol", libs + "arm64-v8a/libentry.so"},
          {"entry&entry&armeabi-v7a&libentry.symbol", libs + "armeabi-v7a/libentry.so"},
          {"entry&entry&x86_64&libentry.symbol", libs + "x86_64/libentry.so"},
          {"core&@ohos+core&x86_64&libcore.symbol",
           proj + "/features/net/core/build/release/intermediates/libs/lite/x86_64/libcore.so"},
      });
  EXPECT_EQ(ReadFile(out + "/hSourceMap/entry&entry&sourceMaps.map"),
            ReadFile(proj + "/entry/build/release/cache/lite/lite@CompileArkTS/esmodule/release/"
                            "sourceMaps.map"));
  EXPECT_EQ(ReadFile(out + "/hSourceMap/core&@ohos+core&sourceMaps.map"),
            ReadFile(proj + "/features/net/core/build/release/cache/lite/lite@HarCompileArkTS/"
                            "esmodule/release/sourceMaps.map"));
  EXPECT_EQ(option.AppVersion, "2.0.1");
  EXPECT_EQ(option.BuildId, "build-42");

  // The driver's lines come first, in argument order; the second pass of the project adds
  // nothing; module mode finds the same project and adds no second job for "entry".
  ASSERT_GE(log.size(), 9u);
  const std::vector<std::string> driver(log.begin(), log.begin() + 9);
  EXPECT_EQ(driver,
            (std::vector<std::string>{
                "INF HarmonyOS NEXT project detected, path: " + proj,
                "INF HarmonyOS NEXT module detected(project mode), module: entry, path: " + proj +
                    "/entry",
                "INF HarmonyOS NEXT module detected(project mode), module: core, path: " + proj +
                    "/features/net/core",
                "INF HarmonyOS NEXT module detected(project mode), module: feature, path: " + proj +
                    "/feature",
                // a profile name differing from the module name still logs, adds no job
                "INF HarmonyOS NEXT module detected(project mode), module: entry, path: " + proj +
                    "/entry",
                "INF HarmonyOS NEXT module detected(module mode), module: entry, path: " + proj +
                    "/entry",
                "INF HarmonyOS NEXT project detected in module parent path:" + proj + "/entry",
                "INF HarmonyOS NEXT project detected, path: " + proj,
                // again for the profile name that is not a module name
                "INF HarmonyOS NEXT module detected(project mode), module: entry, path: " + proj +
                    "/entry",
            }));
  // Every shared object listed counts, the two the conversion then refuses too (as in the
  // upload, where they are converted only when the bundle is written).
  const auto counts = sorted(std::vector<std::string>({collected(7, proj + "/entry"),
                                                       collected(2, proj + "/features/net/core"),
                                                       collected(2, proj + "/feature")}));
  std::vector<std::string> countLines;
  for (const auto& l : log) {
    if (l.find(" collected from path: ") != std::string::npos) countLines.push_back(l);
  }
  EXPECT_EQ(sorted(countLines), counts);
  // The stripped object logs its own line; nothing is logged for folders passed over.
  EXPECT_EQ(linesStarting(log, "INF fail to read symbols, ignore file. filePath: " + libs +
                                   "x86_64/libstripped.so")
                .size(),
            1u);
  // The two objects without line information are named, each once, and nothing else warns.
  const std::string noLines = ": build it with debug information and without stripping";
  EXPECT_EQ(sorted(linesStarting(log, "WRN")),
            sorted(std::vector<std::string>{
                "WRN no line information in " + libs + "x86_64/libnodebug.so" + noLines,
                "WRN no line information in " + libs + "x86_64/libstripped.so" + noLines}));
  EXPECT_TRUE(linesStarting(log, "ERR").empty());
  EXPECT_TRUE(linesStarting(log, "DBG file: libtop.so").empty());
}

// The same collection run again into the same directory replaces every file and says so.
TEST(Process, SecondRunReplacesFiles) {
  TempDir tmp;
  const std::string proj = tmp / "proj";
  makeProject(proj, {{"app", {{"bundleName", "b"}, {"versionName", "1"}}},
                     {"modules", json::array({{{"name", "entry"}, {"package", "entry"}}})}});
  const std::string out = tmp / "out";
  UploadOption option = allKinds(out);
  captureLog([&] { ASSERT_TRUE(Process({proj}, option)); });
  auto log = captureLog([&] { ASSERT_TRUE(Process({proj}, option)); });
  EXPECT_EQ(sorted(linesStarting(log, "DBG file: ")),
            sorted({"DBG file: " + out + "/hSourceMap/entry&entry&sourceMaps.map" +
                        " already exists, old one will be overwritten",
                    "DBG file: " + out + "/nameCache/entry&entry&nameCache.json" +
                        " already exists, old one will be overwritten"}));
  EXPECT_EQ(linesStarting(log, "INF 2 files collected").size(), 1u);
}

// A real project with a release name cache in its build folder.
TEST(Process, RealProjectBuildOutputs) {
  const fs::path proj =
      fs::path(std::getenv("QUELORA_TESTDATA") != nullptr ? std::getenv("QUELORA_TESTDATA")
                                                          : QUELORA_TESTDATA) /
      "harmony-projects/sysu-lab1-pageredirection";
  if (!fs::is_directory(proj)) GTEST_SKIP() << "real projects not found at " << proj;
  TempDir tmp;
  UploadOption option = allKinds(tmp / "out");
  option.AppVersion = "9.9";  // given: kept
  auto log = captureLog([&] { EXPECT_TRUE(Process({proj.string()}, option)); });
  EXPECT_EQ(listTree(tmp / "out"),
            (std::vector<std::string>{"hSourceMap/", "hSymbol/", "nameCache/",
                                      "nameCache/entry&entry&nameCache.json"}));
  EXPECT_EQ(option.AppVersion, "9.9");
  EXPECT_EQ(option.BuildId, "");
  EXPECT_EQ(linesStarting(
                log, "INF 1 file collected from path: " + util::JoinPath(proj.string(), "entry"))
                .size(),
            1u);
}

struct PlainTree {
  std::string root;
};

// A directory of hand-placed debug files.
PlainTree makePlain(const std::string& root, const std::string& so) {
  WriteFile(root + "/a/App.SourceMap.map", "A");
  WriteFile(root + "/b/app.sourcemap.map", "B");
  WriteFile(root + "/c/app.sourcemap.map", "C");  // same name as b's: replaces it
  WriteFile(root + "/sourcemap.json", "no");
  WriteFile(root + "/namecache.map", "no");
  WriteFile(root + "/x/NameCache.json", "N");
  WriteFile(root + "/y/obf-namecache-v2.json", "N2");
  fs::create_directories(root + "/arm64-v8a");
  fs::copy_file(so, root + "/arm64-v8a/libn.so");
  fs::create_directories(root + "/bad");
  fs::copy_file(so, root + "/bad/libq.so");
  fs::copy_file(so, root + "/libroot.so");
  return {root};
}

TEST(Process, NormalPaths) {
  REQUIRE_ELF_FIXTURES();
  TempDir tmp;
  const std::string plain = tmp / "plain";
  makePlain(plain, elfFixture("x86_64-dwarf5.so"));
  const std::string out = tmp / "out";
  UploadOption option = allKinds(out);
  option.Modules = std::vector<std::string>{"m1", "m2"};
  option.Packages = std::vector<std::string>{"scope/p", "other"};
  const std::string missing = tmp / "missing";
  auto log = captureLog([&] {
    EXPECT_TRUE(
        Process({plain, plain, plain + "/a", missing, plain + "/arm64-v8a/libn.so"}, option));
  });
  // The names take "+" for "/" in the collector's own copy; the options stay as given.
  EXPECT_EQ(option.Packages, (std::vector<std::string>{"scope/p", "other"}));
  EXPECT_EQ(listTree(out), (std::vector<std::string>{
                               "hSourceMap/",
                               "hSourceMap/m1&scope+p&App.SourceMap.map",
                               "hSourceMap/m1&scope+p&app.sourcemap.map",
                               "hSymbol/",
                               "hSymbol/m1&scope+p&arm64-v8a&libn.symbol",
                               "nameCache/",
                               "nameCache/m1&scope+p&NameCache.json",
                               "nameCache/m1&scope+p&obf-namecache-v2.json",
                           }));
  EXPECT_EQ(ReadFile(out + "/hSourceMap/m1&scope+p&app.sourcemap.map"), "C");
  expectSymbolFilesAsConversionWrites(
      out, {{"m1&scope+p&arm64-v8a&libn.symbol", plain + "/arm64-v8a/libn.so"}});
  EXPECT_EQ(linesStarting(log, "INF normal path detected: "),
            (std::vector<std::string>{
                "INF normal path detected: " + plain, "INF normal path detected: " + plain + "/a",
                "INF normal path detected: " + missing,
                "INF normal path detected: " + plain + "/arm64-v8a/libn.so"}));
  std::vector<std::string> countLines;
  for (const auto& l : log) {
    if (l.find(" collected from path: ") != std::string::npos) countLines.push_back(l);
  }
  EXPECT_EQ(sorted(countLines),
            sorted({collected(6, plain), collected(1, plain + "/a"), collected(0, missing),
                    collected(1, plain + "/arm64-v8a/libn.so")}));
  EXPECT_EQ(linesStarting(log, "ERR"), (std::vector<std::string>{"ERR left out: lstat " + missing +
                                                                 ": no such file or directory"}));
  EXPECT_EQ(sorted(linesStarting(log, "DBG file: lib")),
            sorted({"DBG file: libq.so is ignored cause invalid arch: bad. make sure place so "
                    "file in <archName>/ folder",
                    "DBG file: libroot.so is ignored cause invalid arch: plain. make sure place "
                    "so file in <archName>/ folder"}));
}

TEST(Process, NormalPathSymbolsOnly) {
  REQUIRE_ELF_FIXTURES();
  TempDir tmp;
  const std::string plain = tmp / "plain";
  makePlain(plain, elfFixture("x86_64-dwarf5.so"));
  UploadOption option = allKinds(tmp / "out");
  option.SourceMap = option.NameCache = false;
  option.Modules = std::vector<std::string>{"m"};
  option.Packages = std::vector<std::string>{"p"};
  auto log = captureLog([&] { EXPECT_TRUE(Process({plain}, option)); });
  EXPECT_EQ(listTree(tmp / "out"),
            (std::vector<std::string>{"hSymbol/", "hSymbol/m&p&arm64-v8a&libn.symbol"}));
  EXPECT_EQ(linesStarting(log, "INF 1 file collected").size(), 1u);
}

TEST(Process, NormalPathNeedsModuleAndPackage) {
  TempDir tmp;
  WriteFile(tmp / "plain/x.sourcemap.map", "x");
  for (auto set : {0, 1, 2}) {
    UploadOption option = allKinds(tmp / "out");
    if (set == 1) option.Modules = std::vector<std::string>{"m"};
    if (set == 2) option.Packages = std::vector<std::string>{"p"};
    Result<void> r;
    auto log = captureLog([&] { r = Process({tmp / "plain"}, option); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "no files to collect");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "INF normal path detected: " + tmp / "plain",
                       "WRN module and package are not both set, ignore path: " + tmp / "plain",
                       nothingFound(tmp / "plain")}));
  }
}

// A project with entry, core and extra; core is excluded by --module.
void makeThreeModules(const std::string& proj, const std::string& bundle = "com.x") {
  makeProject(proj, {{"app", {{"bundleName", bundle}, {"versionName", "1.0"}, {"buildId", "pid"}}},
                     {"modules", json::array({
                                     {{"name", "entry"}, {"package", "entry"}},
                                     {{"name", "core"}, {"type", "har"}, {"package", "@s/core"}},
                                     {{"name", "extra"}, {"type", "har"}, {"package", "extra"}},
                                 })}});
}

TEST(Process, ModuleFilter) {
  TempDir tmp;
  const std::string proj = tmp / "proj";
  makeThreeModules(proj);
  UploadOption option = allKinds(tmp / "out");
  option.Modules = std::vector<std::string>{"entry", "extra"};
  auto log = captureLog([&] { EXPECT_TRUE(Process({proj}, option)); });
  EXPECT_EQ(linesStarting(log, "INF HarmonyOS NEXT module detected"),
            (std::vector<std::string>{
                "INF HarmonyOS NEXT module detected(project mode), module: entry, path: " + proj +
                    "/entry",
                "INF HarmonyOS NEXT module detected(project mode), module: extra, path: " + proj +
                    "/extra"}));
  EXPECT_EQ(listTree(tmp / "out/hSourceMap"),
            (std::vector<std::string>{"entry&entry&sourceMaps.map", "extra&extra&sourceMaps.map"}));

  // --package compares in "+" form on both sides; an empty list admits nothing.
  UploadOption byPackage = allKinds(tmp / "out2");
  byPackage.Packages = std::vector<std::string>{"@s/core"};
  captureLog([&] { EXPECT_TRUE(Process({proj}, byPackage)); });
  EXPECT_EQ(listTree(tmp / "out2/hSourceMap"),
            (std::vector<std::string>{"core&@s+core&sourceMaps.map"}));
  UploadOption none = allKinds(tmp / "out3");
  none.Modules = std::vector<std::string>{};
  Result<void> r;
  log = captureLog([&] { r = Process({proj}, none); });
  EXPECT_FALSE(r.has_value());
  EXPECT_TRUE(linesStarting(log, "INF HarmonyOS NEXT module detected").empty());
}

// A module root that the filters refuse is searched as a normal path, named after the first
// --module and --package values.
TEST(Process, FilteredModuleRootIsANormalPath) {
  TempDir tmp;
  const std::string proj = tmp / "proj";
  makeThreeModules(proj);
  UploadOption option = allKinds(tmp / "out");
  option.Modules = std::vector<std::string>{"nomatch"};
  option.Packages = std::vector<std::string>{"pk"};
  auto log = captureLog([&] { EXPECT_TRUE(Process({proj + "/core"}, option)); });
  EXPECT_EQ(log.front(), "INF normal path detected: " + proj + "/core");
  EXPECT_EQ(
      listTree(tmp / "out"),
      (std::vector<std::string>{"hSourceMap/", "hSourceMap/nomatch&pk&sourceMaps.map", "hSymbol/",
                                "nameCache/", "nameCache/nomatch&pk&nameCache.json"}));
}

TEST(Process, OneProjectPerRun) {
  TempDir tmp;
  const std::string a = tmp / "a", b = tmp / "b";
  makeThreeModules(a, "com.a");
  makeThreeModules(b, "com.b");
  UploadOption option = allKinds(tmp / "out");
  auto log = captureLog([&] { EXPECT_TRUE(Process({a, b, b + "/entry"}, option)); });
  EXPECT_EQ(linesStarting(log, "WRN"),
            (std::vector<std::string>{
                "WRN only one HarmonyOS NEXT project is allowed, currentName project name:com.anew "
                "project name:com.b",
                "WRN only one HarmonyOS NEXT project is allowed, currentName project name:com.anew "
                "project name:com.b"}));
  EXPECT_EQ(listTree(tmp / "out/hSourceMap"),
            (std::vector<std::string>{"core&@s+core&sourceMaps.map", "entry&entry&sourceMaps.map",
                                      "extra&extra&sourceMaps.map"}));
}

// A module two levels below its project runs under "Unknown", so it and the project exclude
// each other whichever comes first.
TEST(Process, NestedModuleConflictsWithItsProject) {
  TempDir tmp;
  const std::string proj = tmp / "proj";
  makeProject(
      proj,
      {{"app", {{"bundleName", "com.x"}, {"versionName", "1"}}},
       {"modules", json::array({{{"name", "m"}, {"package", "m"}, {"srcPath", "./features/m"}}})}});
  const std::string mod = proj + "/features/m";
  {
    UploadOption option = allKinds(tmp / "o1");
    auto log = captureLog([&] { EXPECT_TRUE(Process({proj, mod}, option)); });
    EXPECT_EQ(linesStarting(log, "WRN"),
              (std::vector<std::string>{
                  "WRN HarmonyOS NEXT project NOT detected in module parent path:" + mod,
                  "WRN only one HarmonyOS NEXT project is allowed, currentName project "
                  "name:com.xnew project name:Unknown"}));
    EXPECT_EQ(option.AppVersion, "1");
  }
  {
    UploadOption option = allKinds(tmp / "o2");
    auto log = captureLog([&] { EXPECT_TRUE(Process({mod, proj}, option)); });
    EXPECT_EQ(linesStarting(log, "WRN"),
              (std::vector<std::string>{
                  "WRN HarmonyOS NEXT project NOT detected in module parent path:" + mod,
                  "WRN only one HarmonyOS NEXT project is allowed, currentName project "
                  "name:Unknownnew project name:com.x"}));
    EXPECT_EQ(option.AppVersion, "");  // the module without project leaves it alone
    EXPECT_EQ(linesStarting(log, "INF 2 files collected from path: " + mod).size(), 1u);
  }
}

TEST(Process, ModuleModeFindsItsProject) {
  TempDir tmp;
  const std::string proj = tmp / "proj";
  makeThreeModules(proj);
  for (const std::string& arg : {proj + "/core", proj + "/core/"}) {
    UploadOption option = allKinds(tmp / "out");
    option.BuildId = "given";
    auto log = captureLog([&] { EXPECT_TRUE(Process({arg}, option)); });
    EXPECT_EQ(log[0],
              "INF HarmonyOS NEXT module detected(module mode), module: core, path: " + arg);
    EXPECT_EQ(log[1], "INF HarmonyOS NEXT project detected in module parent path:" + arg);
    EXPECT_EQ(option.AppVersion, "1.0");
    EXPECT_EQ(option.BuildId, "given");  // given on the command line: kept
  }
  // The module first, then its project: one job per module.
  UploadOption option = allKinds(tmp / "out2");
  auto log = captureLog([&] { EXPECT_TRUE(Process({proj + "/core", proj}, option)); });
  std::vector<std::string> countLines;
  for (const auto& l : log) {
    if (l.find(" collected from path: ") != std::string::npos) countLines.push_back(l);
  }
  EXPECT_EQ(countLines.size(), 3u);
  EXPECT_EQ(option.BuildId, "pid");
}

TEST(Process, ProjectWithoutModulesNamesTheArgumentAsWritten) {
  TempDir tmp;
  WriteFile(tmp / "proj/AppScope/app.json5", "{app: {bundleName: 'b', versionName: 'v'}}");
  auto exe = platform::ExecutablePath();
  ASSERT_TRUE(exe);
  const std::string rel = fs::path(tmp / "proj").lexically_relative(util::DirName(*exe)).string();
  UploadOption option = allKinds(tmp / "out");
  Result<void> r;
  auto log = captureLog([&] { r = Process({rel}, option); });
  EXPECT_EQ(r.error().message(), "no files to collect");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "INF HarmonyOS NEXT project detected, path: " + tmp / "proj",
                     "WRN cannot find any modules in HarmonyOS NEXT project, path:" + rel,
                     nothingFound(tmp / "proj")}));
}

TEST(Process, Failures) {
  TempDir tmp;
  UploadOption option = allKinds(tmp / "out");
  Result<void> r;
  auto log = captureLog([&] { r = Process({}, option); });
  EXPECT_EQ(r.error().message(), "no files to collect");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(
      log[0].starts_with("WRN nothing collected from no path (give the project, module "
                         "or folders to collect); looked for, in a project"))
      << log[0];
  EXPECT_EQ(listTree(tmp / "out"),
            (std::vector<std::string>{"hSourceMap/", "hSymbol/", "nameCache/"}));
}

// Names and paths read from project files, and --module/--package values, never place a file
// outside the sub-directories of the collection directory nor make the collector read outside
// the project; the rest is collected.
TEST(Process, HostileProjectFiles) {
  REQUIRE_ELF_FIXTURES();
  TempDir tmp;
  const std::string x86 = elfFixture("x86_64-dwarf5.so");
  const std::string proj = tmp / "w/evil";
  // A real module outside the project, where "../../x" and "../../.." would lead.
  makeProject(tmp / "x", {{"app", nullptr},
                          {"modules", json::array({{{"name", "x"},
                                                    {"package", "x"},
                                                    {"srcPath", "."},
                                                    {"libs", {{"x86_64/libx.so", x86}}}}})}});
  makeProject(
      proj, {
                {"app", {{"bundleName", "com.evil"}, {"versionName", "1"}}},
                {"modules",
                 json::array({
                     {{"name", "../../x"}, {"srcPath", ""}, {"write", false}},
                     {{"name", "up"}, {"srcPath", "../../.."}, {"write", false}},
                     {{"name", "../../x"},
                      {"profileName", "c"},
                      {"srcPath", "./c"},
                      {"package", "c"},
                      {"libs", {{"x86_64/libc.so", x86}}}},
                     {{"name", "d"},
                      {"srcPath", "./d"},
                      {"package", "../../evil/pkg"},
                      {"libs", {{"x86_64/libd.so", x86}}}},
                     {{"name", "e\\x"}, {"profileName", "e"}, {"srcPath", "./e"}, {"package", "e"}},
                     {{"name", "f"}, {"srcPath", "./f"}, {"package", "f\\g"}},
                     {{"name", "good"}, {"srcPath", "./good"}, {"package", "good"}},
                 })},
            });
  const std::vector<std::string> before = listTree(tmp.path());
  const std::string out = tmp / "out/c";
  UploadOption option = allKinds(out);
  std::vector<std::string> log = captureLog([&] { EXPECT_TRUE(Process({proj}, option)); });

  EXPECT_EQ(listTree(out), (std::vector<std::string>{
                               "hSourceMap/",
                               "hSourceMap/d&..+..+evil+pkg&sourceMaps.map",
                               "hSourceMap/good&good&sourceMaps.map",
                               "hSymbol/",
                               "hSymbol/d&..+..+evil+pkg&x86_64&libd.symbol",
                               "nameCache/",
                               "nameCache/d&..+..+evil+pkg&nameCache.json",
                               "nameCache/good&good&nameCache.json",
                           }));
  // Nothing else appeared anywhere.
  std::vector<std::string> after = listTree(tmp.path());
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  for (const auto& a : added) EXPECT_EQ(a.rfind("out/", 0), 0u) << a;
  EXPECT_EQ(linesStarting(log, "WRN"),
            (std::vector<std::string>{
                "WRN module directory lies outside the HarmonyOS NEXT project, ignore module: "
                "../../x, path: " +
                    tmp / "x",
                "WRN module directory lies outside the HarmonyOS NEXT project, ignore module: up, "
                "path: " +
                    util::CleanPath(tmp / ".."),
                "WRN module name or package name holds a path separator or a control character, "
                "ignore module: ../../x, "
                "package: c, path: " +
                    proj + "/c",
                "WRN module name or package name holds a path separator or a control character, "
                "ignore module: e\\x, "
                "package: e, path: " +
                    proj + "/e",
                "WRN module name or package name holds a path separator or a control character, "
                "ignore module: f, "
                "package: f\\g, path: " +
                    proj + "/f",
            }));
  // The module outside was not read: no line names it.
  for (const auto& l : log) EXPECT_EQ(l.find(tmp / "x/"), std::string::npos) << l;

  // Given as a module root, the module with the hostile name is refused the same way and not
  // searched as a normal path either.
  UploadOption moduleMode = allKinds(tmp / "out/m");
  moduleMode.Modules = std::vector<std::string>{"../../x"};
  moduleMode.Packages = std::vector<std::string>{"c"};
  Result<void> refused;
  log = captureLog([&] { refused = Process({proj + "/c"}, moduleMode); });
  EXPECT_EQ(refused.error().message(), "no files to collect");
  EXPECT_EQ(log, (std::vector<std::string>{"WRN module name or package name holds a path separator "
                                           "or a control character, ignore module: "
                                           "../../x, package: c, path: " +
                                               proj + "/c",
                                           nothingFound(proj + "/c")}));

  // --module and --package values name the files of normal paths.
  WriteFile(tmp / "plain/a.sourcemap.map", "a");
  for (auto [module, package] :
       {std::pair{"../../y", "p"}, std::pair{"m", "p\\q"}, std::pair{"m/..", "p"}}) {
    UploadOption normal = allKinds(tmp / "out/n");
    normal.Modules = std::vector<std::string>{module};
    normal.Packages = std::vector<std::string>{package};
    Result<void> r;
    log = captureLog([&] { r = Process({tmp / "plain"}, normal); });
    EXPECT_EQ(r.error().message(), "no files to collect");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "INF normal path detected: " + tmp / "plain",
                       "WRN --module or --package value holds a path separator or a control "
                       "character, ignore path: " +
                           tmp / "plain",
                       nothingFound(tmp / "plain")}));
  }
  // A package value with "/" is fine: it becomes "+".
  UploadOption normal = allKinds(tmp / "out/n2");
  normal.Modules = std::vector<std::string>{"m"};
  normal.Packages = std::vector<std::string>{"../../z"};
  captureLog([&] { EXPECT_TRUE(Process({tmp / "plain"}, normal)); });
  EXPECT_EQ(listTree(tmp / "out/n2/hSourceMap"),
            std::vector<std::string>{"m&..+..+z&a.sourcemap.map"});
}

}  // namespace
}  // namespace quelora::harmony
