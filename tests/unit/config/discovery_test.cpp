#include <gtest/gtest.h>

#include "config/config_file.hpp"
#include "test_env.hpp"

namespace quelora::config {
namespace {

using testing::FakeEnv;
using testing::ScratchDir;

// On POSIX only HOME counts: the Windows variables and the user database are never asked.
TEST(HomeDir, OnlyHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> want;  // nullopt: error
  } cases[] = {
      {{{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h"},
      {{{"HOME", ""}, {"USERPROFILE", "/u"}, {"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\p"}},
       std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = HomeDir(FakeEnv(c.env), util::PathStyle::Posix);
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), "HOME is not set");
    }
  }
}

// On Windows: HOME, then USERPROFILE, then HOMEDRIVE and HOMEPATH together; an empty value
// counts as unset.
TEST(HomeDir, WindowsOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> want;  // nullopt: error
  } cases[] = {
      {{{"HOME", "C:\\h"}, {"USERPROFILE", "C:\\u"}}, "C:\\h"},
      {{{"HOME", ""}, {"USERPROFILE", "C:\\Users\\张三"}, {"HOMEDRIVE", "D:"}, {"HOMEPATH", "\\p"}},
       "C:\\Users\\张三"},
      {{{"USERPROFILE", ""}, {"HOMEDRIVE", "D:"}, {"HOMEPATH", "\\p"}}, "D:\\p"},
      {{{"HOMEDRIVE", "D:"}}, std::nullopt},
      {{{"HOMEPATH", "\\p"}, {"HOMEDRIVE", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = HomeDir(FakeEnv(c.env), util::PathStyle::Windows);
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), "HOMEDRIVE, HOMEPATH, or USERPROFILE are blank");
    }
  }
}

TEST(Discover, WorkingDirectoryThenHomeAbsoluteWithoutDuplicates) {
  struct Case {
    std::string cwd, home;
    std::vector<std::string> want;
  } cases[] = {
      {"/w", "/h", {"/w", "/h"}},
      {"/w", "/w", {"/w"}},
      {"/w", "/w/", {"/w"}},
      {"/w", "/w/./x/..", {"/w"}},
      {"/w", "rel/home", {"/w", "/w/rel/home"}},
      {"/w/sub", "../h", {"/w/sub", "/w/h"}},
      {"/w", "/h//x/../", {"/w", "/h"}},
  };
  for (const auto& c : cases) {
    auto d = Discover("", c.cwd, FakeEnv({{"HOME", c.home}}));
    ASSERT_TRUE(d.has_value()) << c.home;
    EXPECT_EQ(d->explicit_path, "");
    EXPECT_EQ(d->search_dirs, c.want) << c.home;
  }
}

TEST(Discover, ExplicitPathNeedsNoHomeAndSetsNoDirectories) {
  auto d = Discover("./my.conf", "", FakeEnv({}));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->explicit_path, "./my.conf");
  EXPECT_TRUE(d->search_dirs.empty());
  EXPECT_EQ(LocateConfigFile(*d), "./my.conf");  // taken as is, even when absent
}

TEST(Discover, NoHomeSearchesTheWorkingDirectoryAlone) {
  for (const char* home : std::initializer_list<const char*>{"", nullptr}) {
    auto d = Discover("", "/w", home ? FakeEnv({{"HOME", home}}) : FakeEnv({}));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->search_dirs, std::vector<std::string>{"/w"});
    EXPECT_EQ(d->home_skipped, "HOME is not set");
  }
  EXPECT_EQ(Discover("", "/w", FakeEnv({{"HOME", "/h"}}))->home_skipped, "");
}

// Each case lays out files (and directories, named with a trailing '/') in "w" (working
// directory) and "h" (home) and names the file expected to be found.
TEST(LocateConfigFile, SearchOrder) {
  struct Case {
    std::vector<std::string> entries;
    std::optional<std::string> want;
  } cases[] = {
      {{}, std::nullopt},
      {{"w/.queloraclirc"}, "w/.queloraclirc"},
      {{"w/.queloraclirc", "w/.queloraclirc.toml"}, "w/.queloraclirc.toml"},
      {{"w/.queloraclirc", "h/.queloraclirc.toml"}, "w/.queloraclirc"},
      {{"w/.queloraclirc.json", "w/.queloraclirc.toml"}, "w/.queloraclirc.json"},
      {{"w/.queloraclirc.ini", "w/.queloraclirc.env"}, "w/.queloraclirc.env"},
      {{"w/.queloraclirc.yml", "w/.queloraclirc.yaml"}, "w/.queloraclirc.yaml"},
      {{"w/.queloraclirc.props", "w/.queloraclirc.prop"}, "w/.queloraclirc.props"},
      {{"w/.queloraclirc.hcl", "w/.queloraclirc.tfvars"}, "w/.queloraclirc.hcl"},
      {{"w/.queloraclirc.dotenv", "h/.queloraclirc.json"}, "w/.queloraclirc.dotenv"},
      {{"h/.queloraclirc"}, "h/.queloraclirc"},
      // A directory carrying a configuration name is no configuration file.
      {{"w/.queloraclirc.json/", "w/.queloraclirc.toml/", "h/.queloraclirc.toml"},
       "h/.queloraclirc.toml"},
      {{"w/.queloraclirc.json/", "w/.queloraclirc"}, "w/.queloraclirc"},
      // Other spellings do not count.
      {{"w/queloraclirc.toml", "w/.QUELORACLIRC.TOML", "w/.queloraclirc.conf"}, std::nullopt},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Mkdir("w");
    dir.Mkdir("h");
    for (const auto& e : c.entries) {
      if (e.back() == '/') {
        dir.Mkdir(e);
      } else {
        dir.Write(e, "");
      }
    }
    Discovery d{"", {(dir.path() / "w").string(), (dir.path() / "h").string()}, ""};
    auto got = LocateConfigFile(d);
    std::string label = ::testing::PrintToString(c.entries);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << label;
      EXPECT_EQ(*got, (dir.path() / *c.want).string()) << label;
    } else {
      EXPECT_FALSE(got.has_value()) << label << " found " << *got;
    }
  }
}

// With all thirteen names present, removing the one found each time reveals the full order.
TEST(LocateConfigFile, FullNameOrder) {
  const std::vector<std::string> order = {
      ".queloraclirc.json",   ".queloraclirc.toml",       ".queloraclirc.yaml",
      ".queloraclirc.yml",    ".queloraclirc.properties", ".queloraclirc.props",
      ".queloraclirc.prop",   ".queloraclirc.hcl",        ".queloraclirc.tfvars",
      ".queloraclirc.dotenv", ".queloraclirc.env",        ".queloraclirc.ini",
      ".queloraclirc"};
  ScratchDir dir;
  for (const auto& name : order) dir.Write(name, "");
  Discovery d{"", {dir.path().string()}, ""};
  for (const auto& name : order) {
    auto got = LocateConfigFile(d);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (dir.path() / name).string());
    std::filesystem::remove(*got);
  }
  EXPECT_FALSE(LocateConfigFile(d).has_value());
}

}  // namespace
}  // namespace quelora::config
