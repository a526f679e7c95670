#include <gtest/gtest.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include "config/config_file.hpp"
#include "test_env.hpp"

namespace quelora::config {
namespace {

using testing::FakeEnv;
using testing::ReadFile;
using testing::ScratchDir;

TEST(TomlString, LiteralUnlessQuoteOrControlCharacter) {
  struct Case {
    std::string value;
    std::string want;
  } cases[] = {
      {"", "''"},
      {"web", "'web'"},
      {"https://b.example/x?y=1&z=\"2\"", "'https://b.example/x?y=1&z=\"2\"'"},
      {"C:\\Users\\me", "'C:\\Users\\me'"},
      {"tab\there", "'tab\there'"},
      {"caf\xc3\xa9 \xe4\xb8\xad", "'caf\xc3\xa9 \xe4\xb8\xad'"},
      {"it's", "\"it's\""},
      {"a\nb", "\"a\\nb\""},
      {"a\r\nb", "\"a\\r\\nb\""},
      {"it's\t\"x\"\\", "\"it's\\t\\\"x\\\"\\\\\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x01\x08\x0c\x1b\x1f\x7f", "\"\\u0001\\b\\f\\u001B\\u001F\\u007F\""},
  };
  for (const auto& c : cases) EXPECT_EQ(TomlString(c.value), c.want) << c.value;
}

TEST(FormatConfigFile, ExactText) {
  Config defaults;
  defaults.Base.ProductType = "web";
  EXPECT_EQ(FormatConfigFile(defaults),
            "[auth]\n"
            "token = ''\n"
            "\n"
            "[base]\n"
            "app_name = ''\n"
            "app_token = ''\n"
            "beacon = ''\n"
            "product_type = 'web'\n");

  Config c;
  c.Base = {"https://b.example", "mp", "it's mine", "at\n1"};
  c.Auth.Token = "tk";
  EXPECT_EQ(FormatConfigFile(c),
            "[auth]\n"
            "token = 'tk'\n"
            "\n"
            "[base]\n"
            "app_name = \"it's mine\"\n"
            "app_token = \"at\\n1\"\n"
            "beacon = 'https://b.example'\n"
            "product_type = 'mp'\n");
}

// Whatever the values, toml++ (and so the reader) gets back exactly what was written.
TEST(FormatConfigFile, RoundTripsThroughTheReader) {
  std::string every_ascii;
  for (int c = 1; c < 128; ++c) every_ascii += static_cast<char>(c);
  const std::string values[] = {
      "",
      "plain",
      "it's",
      "\"double\"",
      "back\\slash",
      "'''",
      "\"\"\"",
      "a\nb\r\nc",
      std::string("nul\0byte", 8),
      every_ascii,
      "\xf0\x9f\x98\x80 emoji",
      "trailing space ",
  };
  for (const auto& v : values) {
    Config c;
    c.Base = {v, v + "1", v + "2", v + "3"};
    c.Auth.Token = "4" + v;
    auto parsed = ParseConfigText(FormatConfigFile(c), FakeEnv({}));
    ASSERT_EQ(parsed.status, ParsedConfig::Status::Ok) << FormatConfigFile(c);
    EXPECT_EQ(parsed.config.Base.Beacon, c.Base.Beacon);
    EXPECT_EQ(parsed.config.Base.ProductType, c.Base.ProductType);
    EXPECT_EQ(parsed.config.Base.AppName, c.Base.AppName);
    EXPECT_EQ(parsed.config.Base.AppToken, c.Base.AppToken);
    EXPECT_EQ(parsed.config.Auth.Token, c.Auth.Token);
    // toml++ sees exactly the two tables and the five keys.
    auto table = toml::parse(FormatConfigFile(c));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table["base"].as_table()->size(), 4u);
    EXPECT_EQ(table["auth"].as_table()->size(), 1u);
  }
}

TEST(ApplyEnvOverrides, NonEmptyVariablesReplaceValues) {
  Config c;
  c.Base = {"b", "web", "n", "at"};
  c.Auth.Token = "t";
  Config got = ApplyEnvOverrides(c, FakeEnv({{"BASE.BEACON", "eb"},
                                             {"BASE.APP_NAME", ""},
                                             {"AUTH.TOKEN", "et"},
                                             {"BASE.APP_TOKEN", "eat"},
                                             {"BASE_PRODUCT_TYPE", "not-this"}}));
  EXPECT_EQ(got.Base.Beacon, "eb");
  EXPECT_EQ(got.Base.ProductType, "web");
  EXPECT_EQ(got.Base.AppName, "n");
  EXPECT_EQ(got.Base.AppToken, "eat");
  EXPECT_EQ(got.Auth.Token, "et");
}

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(WriteFileOwnerOnly, CreatesOrReplacesWithOwnerOnlyMode) {
  ScratchDir dir;
  auto fresh = dir.path() / "new.toml";
  ASSERT_TRUE(WriteFileOwnerOnly(fresh, "abc\n").has_value());
  EXPECT_EQ(ReadFile(fresh), "abc\n");
  EXPECT_EQ(modeOf(fresh), 0600u);

  // An existing, longer, world-readable file is replaced whole and made private.
  auto old = dir.Write("old.toml", std::string(100, 'x'));
  ::chmod(old.c_str(), 0644);
  ASSERT_TRUE(WriteFileOwnerOnly(old, "short\n").has_value());
  EXPECT_EQ(ReadFile(old), "short\n");
  EXPECT_EQ(modeOf(old), 0600u);
}

TEST(WriteFileOwnerOnly, FailuresAreSystemErrors) {
  ScratchDir dir;
  auto d = dir.Mkdir("isdir");
  auto r = WriteFileOwnerOnly(d, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "open " + d.string() + ": is a directory");

  auto missing = dir.path() / "no" / "such.toml";
  r = WriteFileOwnerOnly(missing, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "open " + missing.string() + ": no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A link at the target is replaced by the new file, never followed: neither the file it
// points to nor a dangling link's target is written. No temporary file is left behind.
TEST(WriteFileOwnerOnly, ReplacesALinkInsteadOfFollowingIt) {
  ScratchDir dir;
  auto victim = dir.Write("victim", "keep me\n");
  struct Case {
    const char* name;
    std::filesystem::path target;
  } cases[] = {{"to-file.toml", victim}, {"dangling.toml", dir.path() / "created-elsewhere"}};
  for (const auto& c : cases) {
    const auto link = dir.path() / c.name;
    std::filesystem::create_symlink(c.target, link);
    ASSERT_TRUE(WriteFileOwnerOnly(link, "token = 'T'\n").has_value()) << c.name;
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << c.name;
    EXPECT_EQ(ReadFile(link), "token = 'T'\n") << c.name;
    EXPECT_EQ(modeOf(link), 0600u) << c.name;
  }
  EXPECT_EQ(ReadFile(victim), "keep me\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "created-elsewhere"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling.toml", "to-file.toml", "victim"}));
}

}  // namespace
}  // namespace quelora::config
