#include "cli/text.hpp"

#include <gtest/gtest.h>

namespace quelora::cli::text {
namespace {

TEST(Quote, EscapesLikeGoQuotedStrings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"frobnicate", R"("frobnicate")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nnl", R"("tab\there\nnl")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // printable UTF-8 stays
      {"bad\xff", R"("bad\xff")"},         // invalid UTF-8 byte
      {"\xc2\xa0", R"("\u00a0")"},         // no-break space is escaped
      {"\xe2\x80\x8b", R"("\u200b")"},     // zero-width space
      {"\xc0\xaf", R"("\xc0\xaf")"},       // overlong encoding is invalid
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(QuoteByte, CharacterLiterals) {
  EXPECT_EQ(QuoteByte('v'), "'v'");
  EXPECT_EQ(QuoteByte('\''), R"('\'')");
  EXPECT_EQ(QuoteByte('"'), "'\"'");
  EXPECT_EQ(QuoteByte('\n'), R"('\n')");
  EXPECT_EQ(QuoteByte(0x01), R"('\x01')");
  EXPECT_EQ(QuoteByte(0x85), R"('\u0085')");
  EXPECT_EQ(QuoteByte(0xc3), "'\xc3\x83'");  // the byte read as U+00C3
}

TEST(BackquoteList, BackquotesOrFallsBackToDoubleQuotes) {
  EXPECT_EQ(BackquoteList({"nosuch"}), "[`nosuch`]");
  EXPECT_EQ(BackquoteList({"release", "nosuch"}), "[`release` `nosuch`]");
  EXPECT_EQ(BackquoteList({"a`b"}), R"(["a`b"])");
  EXPECT_EQ(BackquoteList({"a\nb"}), R"(["a\nb"])");
  EXPECT_EQ(BackquoteList({"a\tb"}), "[`a\tb`]");
  EXPECT_EQ(BackquoteList({}), "[]");
}

TEST(Levenshtein, EditsCountedWithOptionalCaseFolding) {
  struct Case {
    const char* a;
    const char* b;
    bool fold;
    int want;
  } cases[] = {
      {"relase", "release", true, 1},   {"RELEASE", "release", true, 0},
      {"RELEASE", "release", false, 7}, {"", "init", true, 4},
      {"uplaod", "upload", true, 2},    {"frobnicate", "init", true, 7},
      {"kitten", "sitting", false, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(Levenshtein(c.a, c.b, c.fold), c.want) << c.a << " " << c.b;
}

TEST(ParseBool, AcceptedSpellings) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    EXPECT_TRUE(ParseBool(t).value()) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    EXPECT_FALSE(ParseBool(f).value()) << f;
  for (const char* bad : {"", "yes", "tRUE", "2", " true"}) {
    auto r = ParseBool(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(),
              std::string("strconv.ParseBool: parsing ") + Quote(bad) + ": invalid syntax");
  }
}

TEST(ParseInt, BasesSignsUnderscoresAndRange) {
  struct Ok {
    const char* in;
    int64_t want;
  } oks[] = {
      {"0", 0},
      {"42", 42},
      {"-3", -3},
      {"+7", 7},
      {"0x10", 16},
      {"0X1f", 31},
      {"010", 8},
      {"0o17", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : oks) EXPECT_EQ(ParseInt(c.in).value(), c.want) << c.in;

  struct Bad {
    const char* in;
    const char* why;
  } bads[] = {
      {"", "invalid syntax"},
      {"abc", "invalid syntax"},
      {"1.5", "invalid syntax"},
      {"08", "invalid syntax"},
      {"0x", "invalid syntax"},
      {"-", "invalid syntax"},
      {"_1", "invalid syntax"},
      {"1__0", "invalid syntax"},
      {"1_", "invalid syntax"},
      {" 1", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"99999999999999999999999", "value out of range"},
  };
  for (const auto& c : bads) {
    auto r = ParseInt(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().message(),
              std::string("strconv.ParseInt: parsing ") + Quote(c.in) + ": " + c.why);
  }
}

TEST(ReadCsvRecord, SplitsOneRecord) {
  using V = std::vector<std::string>;
  struct Case {
    std::string in;
    V want;
  } cases[] = {
      {"", V{}},
      {"a", V{"a"}},
      {"a,b", V{"a", "b"}},
      {"a,", V{"a", ""}},
      {",", V{"", ""}},
      {" a , b", V{" a ", " b"}},
      {"\"a,b\",c", V{"a,b", "c"}},
      {"\"say \"\"hi\"\"\"", V{"say \"hi\""}},
      {"\"\"", V{""}},
      {"a\nb", V{"a"}},          // only the first record counts
      {"\n\nx,y", V{"x", "y"}},  // empty lines are skipped
      {"a\r\n", V{"a"}},
      {"a\r", V{"a"}},
      {"\"multi\nline\",z", V{"multi\nline", "z"}},
  };
  for (const auto& c : cases) {
    auto r = ReadCsvRecord(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.in;
  }
}

TEST(ReadCsvRecord, ReportsQuoteErrorsWithPosition) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\"b", "parse error on line 1, column 2: bare \" in non-quoted-field"},
      {"x,a\"b", "parse error on line 1, column 4: bare \" in non-quoted-field"},
      {"\"abc", "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"\"a\"b", "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
      {"\"a\nb",
       "record on line 1; parse error on line 2, column 2: extraneous or missing \" "
       "in quoted-field"},
      {"\n", "EOF"},
  };
  for (const auto& c : cases) {
    auto r = ReadCsvRecord(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().message(), c.want) << c.in;
  }
}

TEST(TrimRight, RemovesTrailingWhiteSpaceOnly) {
  EXPECT_EQ(TrimRight("  a b \t\n\r "), "  a b");
  EXPECT_EQ(TrimRight(""), "");
  EXPECT_EQ(TrimRight("\n\n"), "");
}

}  // namespace
}  // namespace quelora::cli::text
