// The small pieces of the collector: the output layout, name matching and architecture
// folders, the driver's rules, and the module collector on its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "harmony/driver.hpp"
#include "harmony/jobs.hpp"
#include "harmony/layout.hpp"
#include "test_support.hpp"

namespace quelora::harmony {
namespace {

namespace fs = std::filesystem;
using testing::captureLog;
using testing::TempDir;
using testing::WriteFile;

TEST(Layout, SelectedKinds) {
  struct Case {
    bool sm, nc, sym;
    std::vector<std::string> kinds;
  } cases[] = {
      {true, true, true, {"hSourceMap", "nameCache", "hSymbol"}},
      {false, false, true, {"hSymbol"}},
      {true, false, false, {"hSourceMap"}},
      {false, true, false, {"nameCache"}},
      {false, false, false, {}},
  };
  for (const Case& c : cases) {
    CollectOption o;
    o.SourceMap = c.sm;
    o.NameCache = c.nc;
    o.Symbol = c.sym;
    EXPECT_EQ(SelectedKinds(o), c.kinds);
    EXPECT_EQ(IsSelected(SelectedKinds(o), kSymbolKind), c.sym);
  }
}

TEST(Layout, FileNames) {
  EXPECT_EQ(ModuleSourceMapName("entry", "lib+core"), "entry&lib+core&sourceMaps.map");
  EXPECT_EQ(ModuleNameCacheName("entry", "pkg"), "entry&pkg&nameCache.json");
  EXPECT_EQ(NormalFileName("m", "p", "Entry.SourceMap.map"), "m&p&Entry.SourceMap.map");
  EXPECT_EQ(SymbolFileName("entry", "lib+core", "arm64-v8a", "libentry"),
            "entry&lib+core&arm64-v8a&libentry.symbol");
  EXPECT_EQ(SymbolFileName("m", "p", "x86_64", ""), "m&p&x86_64&.symbol");
}

TEST(Layout, SafeNameFields) {
  for (const char* ok : {"entry", "..", ".", "@scope+lib", "a&b", "名前", "a b"}) {
    EXPECT_TRUE(IsSafeNameField(ok)) << ok;
  }
  for (std::string bad : {std::string(""), std::string("a/b"), std::string("../../x"),
                          std::string("/abs"), std::string("a\\b"), std::string("a\0b", 3),
                          std::string("a\nb"), std::string("\x1b]0;t\x07"), std::string("a\x7f")}) {
    EXPECT_FALSE(IsSafeNameField(bad)) << bad;
  }
}

TEST(MatchPatternIgnoreCase, SourceMapAndNameCachePatterns) {
  struct Case {
    const char* name;
    bool sourceMap;
    bool nameCache;
  } cases[] = {
      {"sourceMaps.map", true, false},
      {"Entry.SourceMap.map", true, false},
      {"app.SOURCEMAP.MAP", true, false},
      {"sourcemap.map", true, false},
      {"xsourcemapy.map", true, false},
      {"sourcemap.json", false, false},
      {"sourcemap.map.bak", false, false},
      {"source_map.map", false, false},
      {"nameCache.json", false, true},
      {"obf-NameCache-v2.JSON", false, true},
      {"namecache.map", false, false},
      {"namecache.json5", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchPatternIgnoreCase("*sourcemap*.map", c.name), c.sourceMap) << c.name;
    EXPECT_EQ(matchPatternIgnoreCase("*namecache*.json", c.name), c.nameCache) << c.name;
  }
  // The pattern itself is not lowered.
  EXPECT_FALSE(matchPatternIgnoreCase("*SourceMap*.map", "SourceMap.map"));
  EXPECT_TRUE(matchPatternIgnoreCase("*", ""));
  EXPECT_TRUE(matchPatternIgnoreCase("a*b*c", "aXbYbc"));
  EXPECT_FALSE(matchPatternIgnoreCase("a*b*c", "aXbYbcd"));
}

TEST(IsValidArch, ExactNames) {
  for (const char* ok : {"armeabi-v7a", "arm64-v8a", "x86_64"}) EXPECT_TRUE(isValidArch(ok));
  for (const char* bad : {"ARM64-V8A", "arm64", "x86", "default", "", "sub", "x86_64 "}) {
    EXPECT_FALSE(isValidArch(bad)) << bad;
  }
}

TEST(EnsureUniqueProject, FirstNameWins) {
  std::string current;
  std::vector<std::string> log = captureLog([&] {
    EXPECT_TRUE(EnsureUniqueProject(current, "com.a"));
    EXPECT_TRUE(EnsureUniqueProject(current, "com.a"));
    EXPECT_FALSE(EnsureUniqueProject(current, "Unknown"));
  });
  EXPECT_EQ(current, "com.a");
  EXPECT_EQ(log, (std::vector<std::string>{"WRN only one HarmonyOS NEXT project is allowed, "
                                           "currentName project name:com.anew project "
                                           "name:Unknown"}));
}

TEST(ShouldCollectModule, Filters) {
  const HModule m{"entry", "@s+core", "entry"};
  UploadOption o;
  EXPECT_FALSE(shouldCollectModule(std::nullopt, o));
  EXPECT_TRUE(shouldCollectModule(m, o));
  o.Modules = std::vector<std::string>{};
  EXPECT_FALSE(shouldCollectModule(m, o));  // present but empty admits nothing
  o.Modules = std::vector<std::string>{"x", "entry"};
  EXPECT_TRUE(shouldCollectModule(m, o));
  o.Packages = std::vector<std::string>{"@s+core"};
  EXPECT_TRUE(shouldCollectModule(m, o));
  o.Packages = std::vector<std::string>{"@s/core"};  // Process turns "/" into "+" first
  EXPECT_FALSE(shouldCollectModule(m, o));
  o.Modules = std::vector<std::string>{"Entry"};
  o.Packages.reset();
  EXPECT_FALSE(shouldCollectModule(m, o));  // exact match only
}

TEST(SetUploadOption, FillsOnlyEmptyValues) {
  UploadOption o;
  setUploadOption(o, HApp{"b", "1.0", ""});
  EXPECT_EQ(o.AppVersion, "1.0");
  EXPECT_EQ(o.BuildId, "");
  o.BuildId = "cli";
  setUploadOption(o, HApp{"b", "2.0", "project"});
  EXPECT_EQ(o.AppVersion, "1.0");
  EXPECT_EQ(o.BuildId, "cli");
}

collectTaskOption moduleJob(const std::string& path, std::vector<std::string> kinds) {
  collectTaskOption j;
  j.path = path;
  j.module = "entry";
  j.packageName = "pkg";
  j.moduleType = "entry";
  j.product = "default";
  j.target = "default";
  j.kinds = std::move(kinds);
  return j;
}

TEST(CollectModuleFiles, LibraryFolderRules) {
  TempDir tmp;
  const std::string mod = tmp / "m";
  const std::string libs = mod + "/build/default/intermediates/libs/default/";
  for (const char* f : {"arm64-v8a/libfoo.so", "x86_64/liba.so", "armeabi-v7a/libb.so", "libtop.so",
                        "arm64-v8a/sub/libx.so", "arm64-v8a/libfoo.so.1", "arm64-v8a/libUP.SO",
                        "arm64-v8a/.so", "x86/libc.so"}) {
    WriteFile(libs + f, "elf");
  }
  JobFiles files;
  auto log = captureLog([&] { files = collectModuleFiles(moduleJob(mod, {"hSymbol"}), nullptr); });
  EXPECT_EQ(files.count(), 4);
  // Shared objects in folders that name no architecture are named at Info.
  const std::string skipped = " names no architecture (armeabi-v7a, arm64-v8a, x86_64)";
  EXPECT_EQ(testing::sorted(log),
            testing::sorted(
                {"INF shared object " + libs + "libtop.so skipped: its folder default" + skipped,
                 "INF shared object " + libs +
                     "arm64-v8a/sub/libx.so skipped: its "
                     "folder sub" +
                     skipped,
                 "INF shared object " + libs + "x86/libc.so skipped: its folder x86" + skipped}));
  std::vector<std::string> got;
  for (const auto& o : files.objects) {
    got.push_back(o.FilePath.substr(libs.size()) + " " + o.Arch + " " + o.Entry.str());
  }
  EXPECT_EQ(
      testing::sorted(got),
      testing::sorted({"arm64-v8a/.so arm64-v8a hSymbol/entry&pkg&arm64-v8a&.symbol",
                       "arm64-v8a/libfoo.so arm64-v8a hSymbol/entry&pkg&arm64-v8a&libfoo.symbol",
                       "armeabi-v7a/libb.so armeabi-v7a hSymbol/entry&pkg&armeabi-v7a&libb.symbol",
                       "x86_64/liba.so x86_64 hSymbol/entry&pkg&x86_64&liba.symbol"}));
  // Only source maps selected: the library folder is not walked.
  EXPECT_EQ(collectModuleFiles(moduleJob(mod, {"hSourceMap"}), nullptr).count(), 0);
}

// A chain of directories below `dir` whose full path is longer than the system takes, so the
// walk cannot examine its end (whoever runs the test); removed again by the destructor.
class OverlongChain {
 public:
  static constexpr int kDepth = 24;
  explicit OverlongChain(const std::string& dir) : name_(200, 'd') {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    path_ = dir;
    for (int i = 0; i < kDepth && fd >= 0; ++i) {
      ::mkdirat(fd, name_.c_str(), 0755);
      const int next = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY);
      fds_.push_back(fd);
      fd = next;
      path_ += "/" + name_;
    }
    if (fd >= 0) ::close(fd);
  }
  ~OverlongChain() {
    for (auto it = fds_.rbegin(); it != fds_.rend(); ++it) {
      ::unlinkat(*it, name_.c_str(), AT_REMOVEDIR);
      ::close(*it);
    }
  }
  // The first directory of the chain whose path exceeds PATH_MAX.
  std::string firstTooLong(const std::string& dir) const {
    std::string p = dir;
    while (p.size() < PATH_MAX) p += "/" + name_;
    return p;
  }

 private:
  std::string name_;
  std::string path_;
  std::vector<int> fds_;
};

TEST(CollectModuleFiles, AnUnreadableItemIsLoggedAsLeftOut) {
  TempDir tmp;
  const std::string mod = tmp / "m";
  const std::string libs = mod + "/build/default/intermediates/libs/default";
  WriteFile(libs + "/arm64-v8a/liba.so", "elf");
  fs::create_directories(libs + "/x86_64");
  const OverlongChain chain(libs + "/x86_64");
  int n = 0;
  auto log =
      captureLog([&] { n = collectModuleFiles(moduleJob(mod, {"hSymbol"}), nullptr).count(); });
  EXPECT_EQ(n, 1);  // the object found before the error is still listed
  EXPECT_EQ(
      log, (std::vector<std::string>{"ERR left out: lstat " + chain.firstTooLong(libs + "/x86_64") +
                                     ": file name too long"}));
}

TEST(CollectModuleFiles, PlansTheBuildOutputs) {
  TempDir tmp;
  const std::string mod = tmp / "m";
  const std::string release =
      mod + "/build/default/cache/default/default@CompileArkTS/esmodule/release";
  WriteFile(release + "/sourceMaps.map", "{}");
  WriteFile(release + "/obfuscation/nameCache.json", "{}");
  JobFiles files = collectModuleFiles(moduleJob(mod, {"hSourceMap", "nameCache"}), nullptr);
  ASSERT_EQ(files.copies.size(), 2u);
  EXPECT_EQ(files.copies[0].Source, release + "/sourceMaps.map");
  EXPECT_EQ(files.copies[0].Entry.str(), "hSourceMap/entry&pkg&sourceMaps.map");
  EXPECT_EQ(files.copies[1].Entry.str(), "nameCache/entry&pkg&nameCache.json");
  EXPECT_EQ(files.copies[1].Failure, "fail to copy nameCache file:");
  EXPECT_FALSE(fs::exists(tmp / "hSourceMap"));  // planned, nothing written
}

}  // namespace
}  // namespace quelora::harmony
