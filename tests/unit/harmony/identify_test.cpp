// Project and module identification: the JSON5 project files, the records decoded
// from them, and every real project of ../shared/testdata/harmony-projects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <set>

#include "harmony/harmonyosnext.hpp"
#include "test_support.hpp"
#include "util/json5.hpp"
#include "util/path.hpp"

namespace quelora::harmony {
namespace {

using testing::captureLog;
using testing::TempDir;
using testing::WriteFile;

std::optional<HApp> projectFrom(const std::string& appJson5) {
  TempDir dir;
  WriteFile(dir / "AppScope/app.json5", appJson5);
  return IdentifyProjectRoot(dir.path());
}

TEST(IdentifyProjectRoot, Cases) {
  struct Case {
    const char* name;
    const char* app;
    std::optional<HApp> want;
  } cases[] = {
      {"plain", R"({"app": {"bundleName": "com.x", "versionName": "1.2.3"}})",
       HApp{"com.x", "1.2.3", ""}},
      {"json5 features", "// c\n{app: {bundleName: 'com.x', /* v */ versionName: '2',},}",
       HApp{"com.x", "2", ""}},
      {"no versionName", R"({"app": {"bundleName": "com.x"}})", std::nullopt},
      {"empty versionName", R"({"app": {"bundleName": "com.x", "versionName": ""}})", std::nullopt},
      {"no bundleName", R"({"app": {"versionName": "1"}})", std::nullopt},
      {"no app", R"({"bundleName": "com.x", "versionName": "1"})", std::nullopt},
      {"app null", R"({"app": null})", std::nullopt},
      {"case-insensitive keys", R"({"APP": {"BundleName": "com.x", "VERSIONNAME": "1"}})",
       HApp{"com.x", "1", ""}},
      {"exact key wins",
       R"({"app": {"BundleName": "fold", "bundleName": "exact", "versionName": "1"}})",
       HApp{"exact", "1", ""}},
      {"build id", R"({app: {bundleName: 'b', versionName: 'v', appEnvironments: [
           {name: 'quelora_build_id', value: 'id-1'}]}})",
       HApp{"b", "v", "id-1"}},
      {"empty value then a value",
       R"({app: {bundleName: 'b', versionName: 'v', appEnvironments: [
           null, {name: 'other', value: 'o'}, {name: 'quelora_build_id', value: ''},
           {name: 'quelora_build_id', value: 'second'}, {name: 'quelora_build_id', value: 'third'}]}})",
       HApp{"b", "v", "second"}},
      {"name differs in case", R"({app: {bundleName: 'b', versionName: 'v', appEnvironments: [
           {name: 'QUELORA_BUILD_ID', value: 'x'}, {name: 'quelora_build_id ', value: 'y'}]}})",
       HApp{"b", "v", ""}},
      {"keys of an element fold", R"({app: {bundleName: 'b', versionName: 'v', appEnvironments: [
           {Name: 'quelora_build_id', VALUE: 'folded'}]}})",
       HApp{"b", "v", "folded"}},
      {"appEnvironments null",
       R"({app: {bundleName: 'b', versionName: 'v', appEnvironments: null}})", HApp{"b", "v", ""}},
      // A value of the wrong type is a decoding failure (logged), but the other fields stay.
      {"wrong type elsewhere", R"({app: {bundleName: 'b', versionName: 'v', appEnvironments: 3}})",
       HApp{"b", "v", ""}},
      {"versionName a number", R"({app: {bundleName: 'b', versionName: 1}})", std::nullopt},
      {"syntax error", R"({app: {bundleName: 'b' versionName: 'v'}})", std::nullopt},
      {"not an object", R"(["app"])", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<HApp> got;
    captureLog([&] { got = projectFrom(c.app); });
    EXPECT_EQ(got, c.want);
  }
}

TEST(IdentifyProjectRoot, OnlyUndecodableFilesLog) {
  TempDir dir;
  auto log = captureLog([&] { EXPECT_FALSE(IdentifyProjectRoot(dir.path())); });
  EXPECT_TRUE(log.empty());  // no file
  log = captureLog([&] { EXPECT_FALSE(IdentifyProjectRoot(dir / "missing")); });
  EXPECT_TRUE(log.empty());  // no directory
  WriteFile(dir / "AppScope/app.json5", "{app: {bundleName: 'b'}}");
  log = captureLog([&] { EXPECT_FALSE(IdentifyProjectRoot(dir.path())); });
  EXPECT_TRUE(log.empty());  // valid JSON5, not a project
  WriteFile(dir / "AppScope/app.json5", "{app: {bundleName: 'secret-token' versionName: 'v'}}");
  log = captureLog([&] { EXPECT_FALSE(IdentifyProjectRoot(dir.path())); });
  const std::string path = dir / "AppScope/app.json5";
  EXPECT_EQ(log, std::vector<std::string>{"ERR fail to parse config file:" + path});
  WriteFile(dir / "AppScope/app.json5",
            "{app: {bundleName: 'b', versionName: 'v', appEnvironments: 3}}");
  log = captureLog([&] { EXPECT_TRUE(IdentifyProjectRoot(dir.path())); });
  EXPECT_EQ(log, std::vector<std::string>{"ERR fail to parse config file:" + path});
  // A directory in the file's place, and a FIFO (which would block a read), count as absent.
  std::filesystem::remove(dir / "AppScope/app.json5");
  std::filesystem::create_directory(dir / "AppScope/app.json5");
  log = captureLog([&] { EXPECT_FALSE(IdentifyProjectRoot(dir.path())); });
  EXPECT_TRUE(log.empty());
  std::filesystem::remove(dir / "AppScope/app.json5");
  ASSERT_EQ(::mkfifo((dir / "AppScope/app.json5").c_str(), 0600), 0);
  log = captureLog([&] { EXPECT_FALSE(IdentifyProjectRoot(dir.path())); });
  EXPECT_TRUE(log.empty());
}

// What is there but cannot be read is told apart from what is not there: a directory that may
// be a project or module is never taken for a plain folder without a word.
TEST(ReadProjectRoot, AFileThereButUnreadableIsAnError) {
  TempDir dir;
  const std::string app = dir / "AppScope/app.json5";
  const std::string module = dir / "src/main/module.json5";
  const std::string profile = dir / "build-profile.json5";
  std::filesystem::create_directories(dir / "AppScope");
  std::filesystem::create_directories(dir / "src/main");
  auto error = [](const auto& r) { return r ? std::string("none") : r.error().message(); };
  for (const std::string& none : {std::string(dir / "missing"), std::string(dir.path())}) {
    Result<std::optional<HApp>> read = ReadProjectRoot(none);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_FALSE(*read) << none;
  }
  std::filesystem::create_symlink("gone.json5", app);
  EXPECT_EQ(
      error(ReadProjectRoot(dir.path())),
      "link " + app + " -> gone.json5 leads nowhere: stat " + app + ": no such file or directory");
  ASSERT_EQ(::mkfifo(module.c_str(), 0600), 0);
  EXPECT_EQ(error(ReadModuleRoot(dir.path())), "read " + module + ": not a regular file");
  ASSERT_EQ(::mkfifo(profile.c_str(), 0600), 0);
  EXPECT_EQ(error(ReadAppModules(dir.path())), "read " + profile + ": not a regular file");
  // Asked only what the directory is, the same files make it none.
  EXPECT_FALSE(IdentifyProjectRoot(dir.path()));
  EXPECT_FALSE(IdentifyModuleRoot(dir.path()));
  EXPECT_TRUE(GetAppModules(dir.path()).empty());
}

TEST(IdentifyModuleRoot, Cases) {
  struct Case {
    const char* name;
    const char* module;   // nullptr: no src/main/module.json5
    const char* package;  // nullptr: no oh-package.json5
    std::optional<HModule> want;
  } cases[] = {
      {"plain", R"({"module": {"name": "entry", "type": "entry"}})", R"({"name": "entry"})",
       HModule{"entry", "entry", "entry"}},
      {"scoped package", "{module: {name: 'core', type: 'har'}}", "{name: '@ohos/core'}",
       HModule{"core", "@ohos+core", "har"}},
      {"two slashes", "{module: {name: 'm', type: 'har'}}", "{name: 'a/b/c'}",
       HModule{"m", "a+b+c", "har"}},
      {"no package file", "{module: {name: 'm', type: 'har'}}", nullptr, std::nullopt},
      {"empty package name", "{module: {name: 'm', type: 'har'}}", "{name: ''}", std::nullopt},
      {"no module file", nullptr, "{name: 'p'}", std::nullopt},
      {"no type", "{module: {name: 'm'}}", "{name: 'p'}", std::nullopt},
      {"no name", "{module: {type: 'har'}}", "{name: 'p'}", std::nullopt},
      {"module null", "{module: null}", "{name: 'p'}", std::nullopt},
      {"folded keys", "{Module: {NAME: 'm', Type: 'feature'}}", "{Name: 'p'}",
       HModule{"m", "p", "feature"}},
      {"package syntax error", "{module: {name: 'm', type: 'har'}}", "{name: 'p'", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.module != nullptr) WriteFile(dir / "src/main/module.json5", c.module);
    if (c.package != nullptr) WriteFile(dir / "oh-package.json5", c.package);
    std::optional<HModule> got;
    captureLog([&] { got = IdentifyModuleRoot(dir.path()); });
    EXPECT_EQ(got, c.want);
  }
}

TEST(GetAppModules, Lists) {
  struct Case {
    const char* name;
    const char* profile;  // nullptr: no file
    std::vector<std::optional<BuildProfileModule>> want;
  };
  auto m = [](const char* n, const char* s) { return std::optional(BuildProfileModule{n, s}); };
  const Case cases[] = {
      {"no file", nullptr, {}},
      {"no key", "{app: {}}", {}},
      {"empty list", "{modules: []}", {}},
      {"null list", "{modules: null}", {}},
      {"nulls kept",
       "{modules: [null, {name: 'a', srcPath: './a'}, {name: 'b'}, null,]}",
       {std::nullopt, m("a", "./a"), m("b", ""), std::nullopt}},
      {"folded keys", "{MODULES: [{NAME: 'a', srcpath: 'x'}]}", {m("a", "x")}},
      {"element of another type", "{modules: [1, {name: 'b'}]}", {m("", ""), m("b", "")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.profile != nullptr) WriteFile(dir / "build-profile.json5", c.profile);
    std::vector<std::optional<BuildProfileModule>> got;
    captureLog([&] { got = GetAppModules(dir.path()); });
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].has_value(), c.want[i].has_value()) << i;
      if (got[i]) {
        EXPECT_EQ(got[i]->name, c.want[i]->name);
        EXPECT_EQ(got[i]->srcPath, c.want[i]->srcPath);
      }
    }
  }
}

TEST(TransferPackageName, ReplacesEverySlash) {
  EXPECT_EQ(transferPackageName("scope/lib"), "scope+lib");
  EXPECT_EQ(transferPackageName("@a/b/c"), "@a+b+c");
  EXPECT_EQ(transferPackageName("../../x"), "..+..+x");
  EXPECT_EQ(transferPackageName("plain"), "plain");
  EXPECT_EQ(transferPackageName(""), "");
}

TEST(DecodeConfig, WrongTypesLeaveTheFieldAndReportFailure) {
  AppConfig app;
  EXPECT_FALSE(DecodeConfig(
      *util::ParseJson5("{app: {bundleName: 5, versionName: 'v', appEnvironments: [1, null]}}"),
      app));
  ASSERT_TRUE(app.app);
  EXPECT_EQ(app.app->bundleName, "");
  EXPECT_EQ(app.app->versionName, "v");
  ASSERT_TRUE(app.app->appEnvironments);
  ASSERT_EQ(app.app->appEnvironments->size(), 2u);
  EXPECT_TRUE((*app.app->appEnvironments)[0].has_value());
  EXPECT_FALSE((*app.app->appEnvironments)[1].has_value());
  ModulePackageConfig pkg;
  EXPECT_TRUE(DecodeConfig(*util::ParseJson5("{name: null, other: [1]}"), pkg));
  EXPECT_EQ(pkg.name, "");
  EXPECT_TRUE(DecodeConfig(*util::ParseJson5("null"), pkg));
  EXPECT_FALSE(DecodeConfig(*util::ParseJson5("'text'"), pkg));
}

// Every real project: what the tool finds in it.
struct RealModule {
  const char* srcPath;
  HModule module;
};
struct RealProject {
  const char* dir;
  HApp app;
  std::vector<RealModule> modules;
};

const RealProject kRealProjects[] = {
    {"agc-bookread",
     {"xx.xx.xxx", "1.0.0", ""},
     {
         {"./entry", {"entry", "entry", "entry"}},
         {"./commons/parse", {"parse", "parse", "har"}},
         {"./commons/common", {"common", "common", "har"}},
         {"./feature/book_home", {"book_home", "book_home", "har"}},
         {"./feature/book_person", {"book_person", "book_person", "har"}},
         {"./feature/book_read", {"book_read", "book_read", "har"}},
         {"./feature/book_shelf", {"book_shelf", "book_shelf", "har"}},
     }},
    {"agc-childreneducation",
     {"XX.XX.XX.XX", "1.0.0", ""},
     {
         {"./commons/datasource",
          {"datasource", "@ohos_agcit+children_education_datasource", "har"}},
         {"./scenes/tabs/homepage",
          {"homepage", "@ohos_agcit+children_education_homepage", "shared"}},
         {"./commons/utils", {"utils", "@ohos_agcit+children_education_utils", "har"}},
         {"./scenes/services/selected",
          {"selected", "@ohos_agcit+children_education_selected", "shared"}},
         {"./scenes/services/cartoon",
          {"cartoon", "@ohos_agcit+children_education_cartoon", "shared"}},
         {"./scenes/services/englishZone",
          {"englishZone", "@ohos_agcit+children_education_englishzone", "shared"}},
         {"./scenes/tabs/minepage",
          {"minepage", "@ohos_agcit+children_education_minepage", "shared"}},
         {"./scenes/services/sing", {"sing", "@ohos_agcit+children_education_sing", "shared"}},
         {"./scenes/services/chinese",
          {"chinese", "@ohos_agcit+children_education_chinese", "shared"}},
         {"./scenes/tabs/vippage", {"vippage", "@ohos_agcit+children_education_vippage", "shared"}},
         {"./product/phone", {"phone", "phone", "entry"}},
     }},
    {"agc-comprehensivemall",
     {"com.atomicservice.XXX", "1.0.0", ""},
     {
         {"./products/entry", {"entry", "entry", "entry"}},
         {"./modules/common/customtypes", {"customtypes", "@common+customtypes", "har"}},
         {"./modules/common/router", {"router", "@common+router", "har"}},
         {"./modules/common/network", {"network", "@common+network", "har"}},
         {"./modules/common/cache", {"cache", "@common+cache", "har"}},
         {"./modules/common/const", {"const", "@common+const", "har"}},
         {"./modules/common/resource", {"resource", "@common+resource", "har"}},
         {"./modules/components/tabswiper", {"tabswiper", "@components+tabswiper", "har"}},
         {"./modules/guis/tabs", {"tabs", "@guis+tabs", "har"}},
         {"./modules/guis/browser", {"browser", "@guis+browser", "har"}},
         {"./modules/guis/search", {"search", "@guis+search", "har"}},
         {"./modules/guis/cards", {"cards", "@guis+cards", "har"}},
         {"./modules/scene/shopping", {"shopping", "@scene+shopping", "har"}},
         {"./modules/components/titlebar", {"titlebar", "@components+titlebar", "har"}},
         {"./modules/scene/order", {"order", "@scene+order", "har"}},
         {"./modules/components/igrid", {"igrid", "@components+igrid", "har"}},
         {"./modules/components/irow", {"irow", "@components+irow", "har"}},
         {"./modules/common/data", {"data", "@common+data", "har"}},
         {"./modules/components/iwaterflow", {"iwaterflow", "@components+iwaterflow", "har"}},
         {"./modules/components/loginbutton", {"loginbutton", "@components+loginbutton", "har"}},
         {"./modules/components/callbutton", {"callbutton", "@components+callbutton", "har"}},
     }},
    {"agc-metro",
     {"com.atomicservice.6917566016292726053", "1.0.0", ""},
     {
         {"./entry", {"entry", "entry", "entry"}},
         {"./commons/commonLib", {"commonLib", "commonlib", "har"}},
         {"./commons/componentLib", {"componentLib", "componentlib", "har"}},
         {"./commons/network", {"network", "network", "har"}},
         {"./features/QRCode", {"QRCode", "qrcode", "har"}},
         {"./features/Mine", {"Mine", "mine", "har"}},
         {"./features/Home", {"Home", "home", "har"}},
         {"./features/Trip", {"Trip", "trip", "har"}},
     }},
    {"agc-news",
     {"com.atomicservice.xxxxxxxxxxxx", "1.0.0", ""},
     {
         {"./products", {"entry", "entry", "entry"}},
         {"./commons/commonLib", {"commonLib", "commonlib", "har"}},
         {"./commons/componentLib", {"componentLib", "componentlib", "har"}},
         {"./commons/network", {"network", "network", "har"}},
         {"./features/mine", {"mine", "mine", "har"}},
         {"./features/home", {"home", "home", "har"}},
         {"./features/video", {"video", "video", "har"}},
     }},
    {"agc-schoollife",
     {"com.atomicservice.xxx", "1.0.0", ""},
     {
         {"./entry", {"entry", "entry", "entry"}},
         {"./commons/commonLib", {"commonLib", "commonlib", "har"}},
         {"./commons/componentLib", {"componentLib", "componentlib", "har"}},
         {"./commons/network", {"network", "network", "har"}},
         {"./features/tab/home", {"home", "home", "shared"}},
         {"./features/tab/mine", {"mine", "mine", "shared"}},
         {"./features/service/courseSchedule", {"courseSchedule", "courseschedule", "shared"}},
         {"./features/service/classSignIn", {"classSignIn", "classsignin", "shared"}},
         {"./component/ui_schedule_flow",
          {"ui_schedule_flow", "@hw-agconnect+ui-schedule-flow", "har"}},
         {"./component/ui_verify_code", {"ui_verify_code", "@hw-agconnect+ui-verify-code", "har"}},
     }},
    {"agc-smarthome",
     {"XXX.XXX.XXX", "1.0.0", ""},
     {
         {"./products/phone", {"phone", "phone", "entry"}},
         {"./features/device_mng", {"device_mng", "device_mng", "har"}},
         {"./commons/utils", {"utils", "utils", "har"}},
         {"./features/device_service", {"device_service", "device_service", "har"}},
         {"./test/device_simulation", {"device_simulation", "device_simulation", "feature"}},
         {"./features/device_add", {"device_add", "device_add", "har"}},
         {"./commons/external_interactions",
          {"external_interactions", "external_interactions", "har"}},
         {"./commons/uicomponents", {"uicomponents", "uicomponents", "har"}},
     }},
    {"codelabs-multidevicemusic",
     {"com.huawei.multidevice", "1.0.0", ""},
     {
         {"./products/phone", {"phone", "phone", "entry"}},
         {"./common", {"common", "@ohos+common", "har"}},
         {"./features/content", {"content", "@ohos+content", "har"}},
         {"./features/player", {"player", "@ohos+player", "har"}},
         {"./features/header", {"header", "header", "har"}},
     }},
    {"codelabs-rdb",
     {"com.example.rdb", "1.0.0", ""},
     {
         {"./entry", {"entry", "entry", "entry"}},
     }},
    {"codelabs-simplecalculator",
     {"com.example.simplecalculator", "1.0.0", ""},
     {
         {"./entry", {"entry", "entry", "entry"}},
     }},
    {"codelabs-stageability",
     {"com.example.stageability", "1.0.0", ""},
     {
         {"./entry", {"entry", "entry", "entry"}},
         {"./device", {"device", "device", "feature"}},
     }},
    {"codelabs-thirdpartylibrary",
     {"com.example.thirdpartylibrary", "1.0.0", ""},
     {
         {"./entry", {"entry", "entry", "entry"}},
         {"./library", {"library", "library", "har"}},
     }},
    {"codelabs-xcomponent",
     {"com.huawei.xcomponent", "1.0.0", ""},
     {
         {"./entry", {"entry", "entry", "entry"}},
     }},
    {"fishpi",
     {"cn.fishpi.chat", "1.0.0", ""},
     {
         {"./entry", {"entry", "entry", "entry"}},
     }},
    {"sysu-lab1-pageredirection",
     {"com.example.pageredirection", "1.0.0", ""},
     {
         {"./entry", {"entry", "entry", "entry"}},
     }},
};

TEST(RealProjects, Identification) {
  const std::filesystem::path root =
      std::filesystem::path(std::getenv("QUELORA_TESTDATA") != nullptr
                                ? std::getenv("QUELORA_TESTDATA")
                                : QUELORA_TESTDATA) /
      "harmony-projects";
  if (!std::filesystem::is_directory(root)) {
    GTEST_SKIP() << "real HarmonyOS projects not found at " << root << " (../shared is absent)";
  }
  std::set<std::string> onDisk;
  for (const auto& e : std::filesystem::directory_iterator(root)) {
    if (e.is_directory()) onDisk.insert(e.path().filename().string());
  }
  std::set<std::string> inTable;
  for (const RealProject& p : kRealProjects) {
    inTable.insert(p.dir);
    SCOPED_TRACE(p.dir);
    const std::string dir = (root / p.dir).string();
    std::vector<std::string> log = captureLog([&] {
      EXPECT_EQ(IdentifyProjectRoot(dir), p.app);
      EXPECT_FALSE(IdentifyModuleRoot(dir));
      const auto modules = GetAppModules(dir);
      ASSERT_EQ(modules.size(), p.modules.size());
      for (size_t i = 0; i < modules.size(); ++i) {
        ASSERT_TRUE(modules[i]);
        EXPECT_EQ(modules[i]->srcPath, p.modules[i].srcPath);
        EXPECT_EQ(modules[i]->name, p.modules[i].module.Name);
        const std::string moduleDir = util::JoinPath(dir, modules[i]->srcPath);
        EXPECT_EQ(IdentifyModuleRoot(moduleDir), p.modules[i].module) << moduleDir;
        EXPECT_FALSE(IdentifyProjectRoot(moduleDir));
      }
    });
    EXPECT_TRUE(log.empty()) << log.front();
  }
  EXPECT_EQ(onDisk, inTable);
}

}  // namespace
}  // namespace quelora::harmony
