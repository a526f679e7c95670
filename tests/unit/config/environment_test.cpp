// Settings from the environment: the QUELORA_* overlay and the sources it notes, the failure
// opt-out and the form of the service address.
#include "config/environment.hpp"

#include <gtest/gtest.h>

#include "test_env.hpp"

namespace quelora::config {
namespace {

using testing::FakeEnv;

TEST(Environment, OverlayWinsOverTheFileAndNotesEverySource) {
  Config c;
  c.Base.Beacon = "http://file";
  c.Base.ProductType = "web";
  c.Base.AppToken = "from-dotted";
  SettingSources sources;
  const auto env = FakeEnv({{"BASE.APP_TOKEN", "from-dotted"},
                            {"QUELORA_TOKEN", "env-token"},
                            {"QUELORA_PRODUCT_TYPE", "mp"},
                            {"QUELORA_BEACON", ""}});  // empty counts as unset
  NoteFileSources(c, "/w/.queloraclirc.toml", env, sources);
  OverlayEnvironment(c, env, sources);
  GlobalFlags flags;
  flags.ProductType = "app";
  NoteFlagSources(flags, sources);

  EXPECT_EQ(c.Base.Beacon, "http://file");
  EXPECT_EQ(c.Base.ProductType, "mp");  // OverlayFlags, not this, sets flag values
  EXPECT_EQ(c.Auth.Token, "env-token");
  EXPECT_EQ(DescribeSources(sources),
            "settings: beacon from the file /w/.queloraclirc.toml, product type from the flag "
            "--product-type, app token from the environment variable BASE.APP_TOKEN, access "
            "token from the environment variable QUELORA_TOKEN");
}

TEST(Environment, AllowFailureOnlyForOneOrTrue) {
  const std::pair<const char*, bool> cases[] = {{"1", true},  {"true", true}, {"True", true},
                                                {"0", false}, {"", false},    {"yes", false},
                                                {" 1", false}};
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(AllowFailure(FakeEnv({{"QUELORA_ALLOW_FAILURE", value}})), want) << value;
  }
  EXPECT_FALSE(AllowFailure(FakeEnv({})));
}

TEST(Environment, AddressProblems) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://quelora.example", nullptr},
      {"HTTP://127.0.0.1:8080/base", nullptr},
      {"http://user:pw@h:1", nullptr},
      {"http://[::1]:8080", nullptr},
      {"127.0.0.1:8080", "has no scheme: it needs http:// or https:// in front"},
      {"quelora.example/api", "has no scheme: it needs http:// or https:// in front"},
      {"ftp://h", "has the scheme \"ftp\": it needs http:// or https://"},
      {"https://", "has no host"},
      {"http://:8080/x", "has no host"},
      {"http://user@/x", "has no host"},
      {"http://[]:1", "has no host"},
  };
  for (const auto& [address, want] : cases) {
    const auto problem = AddressProblem(address);
    if (want == nullptr) {
      EXPECT_FALSE(problem) << address << ": " << *problem;
    } else {
      ASSERT_TRUE(problem) << address;
      EXPECT_EQ(*problem, want) << address;
    }
  }
}

TEST(Environment, ShownAddressHidesWhatMayBeAPassword) {
  EXPECT_EQ(ShownAddress("https://h.example:8443/x"), "https://h.example:8443/x");
  EXPECT_EQ(ShownAddress("user:pw@127.0.0.1:8080"), "xxxxx@127.0.0.1:8080");
  EXPECT_EQ(ShownAddress("http://u:p@w@h/x"), "http://xxxxx@h/x");
  EXPECT_EQ(ShownAddress("ftp://u:p@h"), "ftp://xxxxx@h");
}

TEST(Environment, ConfigPathFromTheEnvironmentUnlessTheFlagGivesOne) {
  const auto env = FakeEnv({{"QUELORA_CONFIG", "/etc/q.toml"}});
  EXPECT_EQ(Discover("", "/w", env)->explicit_path, "/etc/q.toml");
  EXPECT_EQ(Discover("./mine.toml", "/w", env)->explicit_path, "./mine.toml");
  EXPECT_EQ(Discover("", "/w", FakeEnv({{"QUELORA_CONFIG", ""}, {"HOME", "/h"}}))->search_dirs,
            (std::vector<std::string>{"/w", "/h"}));
}

}  // namespace
}  // namespace quelora::config
