// JSON output: strings keep their bytes (escapes JSON parsers read back, surrogate escapes for
// bytes that are not UTF-8) and the list layout.
#include "util/json_out.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quelora::util {
namespace {

TEST(JsonQuote, EscapesWhatJsonRequiresAndKeepsTheRest) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain/path.js.map", R"("plain/path.js.map")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {std::string("nul\0esc\x1b del\x7f", 13), R"("nul\u0000esc\u001b del\u007f")"},
      {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\""},
      // Bytes outside valid UTF-8, one escape each: a stray continuation byte, a truncated
      // sequence, an overlong "/" and a Latin-1 byte.
      {"a\x80z", R"("a\udc80z")"},
      {"\xe4\xb8", R"("\udce4\udcb8")"},
      {"\xc0\xaf", R"("\udcc0\udcaf")"},
      {"\xff", R"("\udcff")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.in), c.want) << c.in;
}

TEST(JsonQuote, ValidUtf8RoundTripsThroughAJsonParser) {
  const std::string awkward = "q\"uote\\ \x01\x1f\n caf\xc3\xa9 \xf0\x9f\x98\x80 '<>&";
  EXPECT_EQ(nlohmann::json::parse(JsonQuote(awkward)).get<std::string>(), awkward);
}

TEST(JsonList, OneObjectPerLineKeysInOrder) {
  EXPECT_EQ(JsonList({}), "[]\n");
  const std::vector<JsonObject> objects = {
      {{"path", std::string("a")}, {"size", int64_t{-3}}, {"ok", true}, {"code", nullptr}},
      {{"path", std::string("b")}, {"size", int64_t{0}}, {"ok", false}, {"code", int64_t{200}}},
  };
  const std::string text = JsonList(objects);
  EXPECT_EQ(text,
            "[\n"
            "  {\"path\": \"a\", \"size\": -3, \"ok\": true, \"code\": null},\n"
            "  {\"path\": \"b\", \"size\": 0, \"ok\": false, \"code\": 200}\n"
            "]\n");
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed[1]["code"], 200);
}

}  // namespace
}  // namespace quelora::util
