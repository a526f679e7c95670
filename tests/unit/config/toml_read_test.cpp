#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "config/config_file.hpp"
#include "test_env.hpp"

namespace quelora::config {
namespace {

using testing::FakeEnv;
using Status = ParsedConfig::Status;

ParsedConfig parse(std::string_view text, std::map<std::string, std::string> env = {}) {
  return ParseConfigText(text, FakeEnv(std::move(env)));
}

struct Values {
  std::string beacon, product_type, app_name, app_token, token;
};

Values values(const Config& c) {
  return {c.Base.Beacon, c.Base.ProductType, c.Base.AppName, c.Base.AppToken, c.Auth.Token};
}

void expectValues(const ParsedConfig& got, const Values& want, const std::string& label) {
  ASSERT_EQ(got.status, Status::Ok) << label << ": " << got.error.message();
  Values v = values(got.config);
  EXPECT_EQ(v.beacon, want.beacon) << label;
  EXPECT_EQ(v.product_type, want.product_type) << label;
  EXPECT_EQ(v.app_name, want.app_name) << label;
  EXPECT_EQ(v.app_token, want.app_token) << label;
  EXPECT_EQ(v.token, want.token) << label;
}

TEST(ParseConfigText, DecodesTablesAndKeys) {
  struct Case {
    std::string text;
    Values want;
  } cases[] = {
      {"", {}},
      {"[auth]\ntoken = ''\n\n[base]\napp_name = ''\napp_token = ''\nbeacon = ''\n"
       "product_type = 'web'\n",
       {"", "web", "", "", ""}},
      {"[base]\nbeacon = \"https://b.example\"\nproduct_type = 'mp'\napp_name = 'shop'\n"
       "app_token = 'at'\n[auth]\ntoken = 'tk'\n",
       {"https://b.example", "mp", "shop", "at", "tk"}},
      // Names are taken without regard to letter case.
      {"[BASE]\nBeacon = 'b'\nPRODUCT_TYPE = 'app'\n[Auth]\nTOKEN = 't'\n",
       {"b", "app", "", "", "t"}},
      // Dotted keys and inline tables are tables too.
      {"base.beacon = 'b'\nauth = { token = 't' }\n", {"b", "", "", "", "t"}},
      // Unknown tables and keys are ignored, whatever their type.
      {"beacon = 'top'\n[other]\nbeacon = 1979-05-27\n[base]\nbeacon = 'b'\nextra = [1, 2]\n"
       "[base.sub]\nx = 1\n",
       {"b", "", "", "", ""}},
      // Numbers and booleans become text.
      {"[base]\napp_token = 12345\nbeacon = 1.5\nproduct_type = true\napp_name = false\n"
       "[auth]\ntoken = -7\n",
       {"1.5", "1", "0", "12345", "-7"}},
      {"[base]\napp_token = 0xFF\nbeacon = 0o17\nproduct_type = 0b101\napp_name = 1_000\n",
       {"15", "5", "1000", "255", ""}},
      {"[base]\napp_token = 1e20\nbeacon = 0.1\nproduct_type = -0.0\napp_name = 2.50\n",
       {"0.1", "-0", "2.5", "100000000000000000000", ""}},
      {"[base]\napp_token = 9223372036854775807\nbeacon = inf\nproduct_type = nan\n"
       "app_name = 1e-7\n",
       {"inf", "nan", "0.0000001", "9223372036854775807", ""}},
      // Multi-line and escaped strings keep their text.
      {"[base]\nbeacon = \"\"\"\na\nb\"\"\"\napp_name = \"q\\\"\\t\\u00e9\"\n",
       {"a\nb", "", "q\"\t\xc3\xa9", "", ""}},
  };
  for (const auto& c : cases) expectValues(parse(c.text), c.want, c.text);
}

TEST(ParseConfigText, DecodeErrorsDiscardTheWholeFile) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"base = 'x'\n[auth]\ntoken = 't'\n", "'base' expected a table, got string"},
      {"auth = 3\n[base]\nbeacon = 'b'\n", "'auth' expected a table, got integer"},
      {"[[base]]\nbeacon = 'b'\n", "'base' expected a table, got array"},
      {"[base]\nbeacon = 1979-05-27\n[auth]\ntoken = 't'\n",
       "'base.beacon' expected text, got date"},
      {"[base]\nbeacon = 07:32:00\n", "'base.beacon' expected text, got time"},
      {"[base]\nbeacon = 1979-05-27T07:32:00Z\n", "'base.beacon' expected text, got date-time"},
      {"[base]\napp_token = ['a']\n", "'base.app_token' expected text, got array"},
      {"[base]\nproduct_type = { a = 'b' }\n", "'base.product_type' expected text, got table"},
      {"[auth.token]\nx = 1\n", "'auth.token' expected text, got table"},
      {"[base]\nbeacon = []\napp_name = {}\n",
       "'base.beacon' expected text, got array; 'base.app_name' expected text, got table"},
  };
  for (const auto& c : cases) {
    auto got = parse(c.text);
    EXPECT_EQ(got.status, Status::DecodeFailed) << c.text;
    EXPECT_EQ(got.error.message(), c.error) << c.text;
  }
}

TEST(ParseConfigText, TextThatIsNotTomlIsNoFile) {
  const std::string cases[] = {
      "{\"base\": {\"beacon\": \"b\"}}",
      "[base\nbeacon = 'b'\n",
      "[base]\nbeacon = 'b'\nbeacon = 'c'\n",
      "[base]\nbeacon = b\n",
      "[base]\n[base]\n",
      std::string("\x00\x01\xff\xfe garbage", 13),
      "[base]\nbeacon = '\xff'\n",
      std::string(300, '[') + std::string(300, ']'),
      "a = " + std::string(1000, '[') + std::string(1000, ']'),
  };
  for (const auto& text : cases) EXPECT_EQ(parse(text).status, Status::NotToml) << text;
}

std::string dotted(size_t levels) {
  std::string path = "a";
  for (size_t i = 1; i < levels; ++i) path += ".a";
  return path;
}

// Deeply nested tables made from a few bytes per level must not exhaust the stack.
TEST(ParseConfigText, DeepNestingNeverCrashes) {
  expectValues(parse("[" + dotted(60000) + "]\n[base]\nbeacon = 'b'\n"), {"b", "", "", "", ""},
               "deep header");
  expectValues(parse("[base]\n" + dotted(60000) + " = 1\nbeacon = 'b'\n"), {"b", "", "", "", ""},
               "deep key");
  EXPECT_EQ(parse("[[" + dotted(60000) + "]]\n[auth]\ntoken = 1\n").status, Status::Ok);
  EXPECT_EQ(parse("[base]\nbeacon = [" + std::string(60000, '{') + "]\n").status, Status::NotToml);
  // Beyond any real configuration: not taken for one.
  EXPECT_EQ(parse("[" + dotted(300000) + "]\n[base]\nbeacon = 'b'\n").status, Status::NotToml);
}

// Current size of this process's address space, from /proc/self/statm (in pages).
size_t addressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Text with many nesting marks is parsed on a thread with a large stack. When that thread
// cannot start, the text was not read: that is an error, not a missing configuration.
TEST(ParseConfigTextDeathTest, AParserThreadThatCannotStartIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no cached thread stacks
  const std::string text = "# " + std::string(5000, '.') + "\n[base]\nbeacon = 'b'\n";
  EXPECT_EXIT(
      {
        // Room for small allocations, none for a stack of several megabytes.
        rlimit limit{};
        limit.rlim_cur = addressSpaceBytes() + (1u << 20);
        limit.rlim_max = RLIM_INFINITY;
        ::setrlimit(RLIMIT_AS, &limit);
        const ParsedConfig got = parse(text);
        std::fputs(got.error.message().c_str(), stderr);
        std::_Exit(got.status == Status::DecodeFailed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^cannot start the configuration parser: ");
  expectValues(parse(text), {"b", "", "", "", ""}, "with memory");
}

TEST(ParseConfigText, EnvironmentOverridesOnlyKeysTheFileHolds) {
  const std::map<std::string, std::string> env = {
      {"BASE.BEACON", "env-beacon"}, {"BASE.PRODUCT_TYPE", "env-pt"},
      {"BASE.APP_NAME", "env-name"}, {"BASE.APP_TOKEN", ""},
      {"AUTH.TOKEN", "env-token"},   {"base.app_name", "lower-case-is-not-a-match"}};
  struct Case {
    std::string text;
    Values want;
  } cases[] = {
      {"[base]\nbeacon = 'file'\n", {"env-beacon", "", "", "", ""}},
      // An empty variable does not count.
      {"[base]\napp_token = 'file'\n", {"", "", "", "file", ""}},
      {"[BASE]\nAPP_NAME = 'file'\n[auth]\ntoken = ''\n", {"", "", "env-name", "", "env-token"}},
      // The override replaces the value before its type is looked at.
      {"[base]\nproduct_type = 1979-05-27\n", {"", "env-pt", "", "", ""}},
      {"[other]\nx = 1\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) expectValues(parse(c.text, env), c.want, c.text);
  // A table that is not a table holds no keys to override.
  EXPECT_EQ(parse("base = 'x'\n", env).status, Status::DecodeFailed);
}

// Decode errors are logged; they must never carry a value from the file (it may be a token).
TEST(ParseConfigText, ErrorsNeverQuoteValues) {
  const std::string secret = "s3cr3t-TOKEN";
  const std::string cases[] = {
      "base = '" + secret + "'\n",
      "[auth]\ntoken = ['" + secret + "']\n",
      "[auth]\ntoken = { v = '" + secret + "' }\n",
      "[base]\nbeacon = 1979-05-27\n[auth]\ntoken = '" + secret + "'\n",
  };
  for (const auto& text : cases) {
    auto got = parse(text);
    ASSERT_EQ(got.status, Status::DecodeFailed) << text;
    EXPECT_EQ(got.error.message().find(secret), std::string::npos) << got.error.message();
  }
}

TEST(DecimalText, ShortestPlainDecimal) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {
      {0.0, "0"},        {1.0, "1"},
      {1.5, "1.5"},      {-2.25, "-2.25"},
      {0.1, "0.1"},      {1e20, "100000000000000000000"},
      {1e-5, "0.00001"}, {123456.789, "123456.789"},
      {3.0e3, "3000"},   {-0.0, "-0"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalText(c.value), c.want) << c.value;
  EXPECT_EQ(DecimalText(1e308).size(), 309u);
}

}  // namespace
}  // namespace quelora::config
