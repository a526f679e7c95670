// The JSON5 reader against the official JSON5 test suite (../shared/testdata/json5-tests),
// the real HarmonyOS project files, and the corners the suite leaves out.
#include "util/json5.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace quelora::util {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path testdata() {
  const char* env = std::getenv("QUELORA_TESTDATA");
  return fs::path(env != nullptr && *env != '\0' ? env : QUELORA_TESTDATA);
}

// `expected` equals `actual`: numbers by value whatever their type (integer or double), NaN
// equal to NaN, zeros by sign; everything else as nlohmann compares.
bool sameValue(const nlohmann::json& expected, const nlohmann::json& actual) {
  if (expected.is_number() && actual.is_number()) {
    const double e = expected.get<double>();
    const double a = actual.get<double>();
    if (std::isnan(e)) return std::isnan(a);
    if (e == 0 && a == 0) return std::signbit(e) == std::signbit(a);
    return e == a;
  }
  if (expected.is_array() && actual.is_array()) {
    if (expected.size() != actual.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (!sameValue(expected[i], actual[i])) return false;
    }
    return true;
  }
  if (expected.is_object() && actual.is_object()) {
    if (expected.size() != actual.size()) return false;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      auto a = actual.find(it.key());
      if (a == actual.end() || !sameValue(*it, *a)) return false;
    }
    return true;
  }
  return expected == actual;
}

// JSON text in which the strings "<Infinity>", "<-Infinity>" and "<NaN>" stand for those numbers.
nlohmann::json special(nlohmann::json v) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (v == "<Infinity>") return inf;
  if (v == "<-Infinity>") return -inf;
  if (v == "<NaN>") return std::numeric_limits<double>::quiet_NaN();
  if (v.is_structured()) {
    for (auto& e : v) e = special(e);
  }
  return v;
}

nlohmann::json expectedValue(const std::string& text) {
  if (!text.empty() && text[0] == '<') return special(text);
  return special(nlohmann::json::parse(text));
}

// One row per file of the suite. For a .json file the value is what nlohmann's strict JSON
// parser reads from the same file (`value` empty); for a .json5 file it is given here as for
// expectedValue (nullptr: the value of the .json file of the same name). For a .js or .txt file
// (rejected), the line and column of the error (the suite's .errorSpec files agree where they
// exist, except the two noted).
struct SuiteCase {
  const char* file;
  const char* value = "";
  int line = 0;
  int column = 0;
};

const SuiteCase kSuite[] = {
    {"arrays/empty-array.json"},
    {"arrays/leading-comma-array.js", "", 2, 5},
    {"arrays/lone-trailing-comma-array.js", "", 2, 5},
    {"arrays/no-comma-array.txt", "", 3, 5},
    {"arrays/regular-array.json"},
    {"arrays/trailing-comma-array.json5", "[null]"},
    {"comments/block-comment-following-array-element.json5", "[false]"},
    {"comments/block-comment-following-top-level-value.json5", "null"},
    {"comments/block-comment-in-string.json"},
    {"comments/block-comment-preceding-top-level-value.json5", "null"},
    {"comments/block-comment-with-asterisks.json5", "true"},
    {"comments/inline-comment-following-array-element.json5", "[false]"},
    {"comments/inline-comment-following-top-level-value.json5", "null"},
    {"comments/inline-comment-in-string.json"},
    {"comments/inline-comment-preceding-top-level-value.json5", "null"},
    {"comments/top-level-block-comment.txt", "", 4, 3},
    // The reference reports column 67, one past the end of the 65-character line.
    {"comments/top-level-inline-comment.txt", "", 1, 66},
    {"comments/unterminated-block-comment.txt", "", 2, 1},
    {"misc/empty.txt", "", 1, 1},
    {"misc/npm-package.json"},
    {"misc/npm-package.json5", nullptr},  // the value of misc/npm-package.json
    {"misc/readme-example.json5",
     R"({"foo": "bar", "while": true, "this": "is a multi-line string",
         "here": "is another", "hex": 3735928559, "half": 0.5, "delta": 10, "to": "<Infinity>",
         "finally": "a trailing comma",
         "oh": ["we shouldn't forget", "arrays can have", "trailing commas too"]})"},
    {"misc/valid-whitespace.json5", R"({"a": true})"},
    {"new-lines/comment-cr.json5", "{}"},
    {"new-lines/comment-crlf.json5", "{}"},
    {"new-lines/comment-lf.json5", "{}"},
    {"new-lines/escaped-cr.json5", R"({"a": "line 1 line 2"})"},
    {"new-lines/escaped-crlf.json5", R"({"a": "line 1 line 2"})"},
    {"new-lines/escaped-lf.json5", R"({"a": "line 1 line 2"})"},
    {"numbers/float-leading-decimal-point.json5", "0.5"},
    {"numbers/float-leading-zero.json"},
    {"numbers/float-trailing-decimal-point-with-integer-exponent.json5", "50000"},
    {"numbers/float-trailing-decimal-point.json5", "5"},
    {"numbers/float-with-integer-exponent.json"},
    {"numbers/float.json"},
    {"numbers/hexadecimal-empty.txt", "", 1, 3},
    {"numbers/hexadecimal-lowercase-letter.json5", "200"},
    {"numbers/hexadecimal-uppercase-x.json5", "200"},
    {"numbers/hexadecimal-with-integer-exponent.json5", "51428"},
    {"numbers/hexadecimal.json5", "200"},
    {"numbers/infinity.json5", "<Infinity>"},
    {"numbers/integer-with-float-exponent.txt", "", 1, 4},
    {"numbers/integer-with-hexadecimal-exponent.txt", "", 1, 4},
    {"numbers/integer-with-integer-exponent.json"},
    {"numbers/integer-with-negative-float-exponent.txt", "", 1, 5},
    {"numbers/integer-with-negative-hexadecimal-exponent.txt", "", 1, 5},
    {"numbers/integer-with-negative-integer-exponent.json"},
    {"numbers/integer-with-negative-zero-integer-exponent.json"},
    {"numbers/integer-with-positive-float-exponent.txt", "", 1, 5},
    {"numbers/integer-with-positive-hexadecimal-exponent.txt", "", 1, 5},
    {"numbers/integer-with-positive-integer-exponent.json"},
    {"numbers/integer-with-positive-zero-integer-exponent.json"},
    {"numbers/integer-with-zero-integer-exponent.json"},
    {"numbers/integer.json"},
    {"numbers/lone-decimal-point.txt", "", 1, 1},
    {"numbers/nan.json5", "<NaN>"},
    {"numbers/negative-float-leading-decimal-point.json5", "-0.5"},
    {"numbers/negative-float-leading-zero.json"},
    {"numbers/negative-float-trailing-decimal-point.json5", "-5"},
    {"numbers/negative-float.json"},
    {"numbers/negative-hexadecimal.json5", "-200"},
    {"numbers/negative-infinity.json5", "<-Infinity>"},
    {"numbers/negative-integer.json"},
    {"numbers/negative-noctal.js", "", 1, 3},
    {"numbers/negative-octal.txt", "", 1, 3},
    {"numbers/negative-zero-float-leading-decimal-point.json5", "-0.0"},
    {"numbers/negative-zero-float-trailing-decimal-point.json5", "-0.0"},
    {"numbers/negative-zero-float.json"},
    {"numbers/negative-zero-hexadecimal.json5", "0"},
    {"numbers/negative-zero-integer.json"},
    {"numbers/negative-zero-octal.txt", "", 1, 3},
    {"numbers/noctal-with-leading-octal-digit.js", "", 1, 2},
    {"numbers/noctal.js", "", 1, 2},
    {"numbers/octal.txt", "", 1, 2},
    {"numbers/positive-float-leading-decimal-point.json5", "0.5"},
    {"numbers/positive-float-leading-zero.json5", "0.5"},
    {"numbers/positive-float-trailing-decimal-point.json5", "5"},
    {"numbers/positive-float.json5", "1.2"},
    {"numbers/positive-hexadecimal.json5", "200"},
    {"numbers/positive-infinity.json5", "<Infinity>"},
    {"numbers/positive-integer.json5", "15"},
    {"numbers/positive-noctal.js", "", 1, 3},
    {"numbers/positive-octal.txt", "", 1, 3},
    {"numbers/positive-zero-float-leading-decimal-point.json5", "0.0"},
    {"numbers/positive-zero-float-trailing-decimal-point.json5", "0.0"},
    {"numbers/positive-zero-float.json5", "0.0"},
    {"numbers/positive-zero-hexadecimal.json5", "0"},
    {"numbers/positive-zero-integer.json5", "0"},
    {"numbers/positive-zero-octal.txt", "", 1, 3},
    {"numbers/zero-float-leading-decimal-point.json5", "0.0"},
    {"numbers/zero-float-trailing-decimal-point.json5", "0.0"},
    {"numbers/zero-float.json"},
    {"numbers/zero-hexadecimal.json5", "0"},
    {"numbers/zero-integer-with-integer-exponent.json"},
    {"numbers/zero-integer.json"},
    {"numbers/zero-octal.txt", "", 1, 2},
    {"objects/duplicate-keys.json"},  // nlohmann also keeps the last value
    {"objects/empty-object.json"},
    {"objects/illegal-unquoted-key-number.txt", "", 2, 5},
    {"objects/illegal-unquoted-key-symbol.txt", "", 2, 10},
    {"objects/leading-comma-object.txt", "", 2, 5},
    {"objects/lone-trailing-comma-object.txt", "", 2, 5},
    {"objects/no-comma-object.txt", "", 3, 5},
    {"objects/reserved-unquoted-key.json5", R"({"while": true})"},
    {"objects/single-quoted-key.json5", R"({"hello": "world"})"},
    {"objects/trailing-comma-object.json5", R"({"foo": "bar"})"},
    {"objects/unquoted-keys.json5",
     R"({"hello": "world", "_": "underscore", "$": "dollar sign", "one1": "numerals",
         "_$_": "multiple symbols", "$_$hello123world_$_": "mixed"})"},
    {"strings/escaped-single-quoted-string.json5", R"("I can't wait")"},
    {"strings/multi-line-string.json5", R"("hello world")"},
    {"strings/single-quoted-string.json5", R"("hello world")"},
    // The reference reports line 2, column 0 for the raw line break; it is at line 1, column 5.
    {"strings/unescaped-multi-line-string.txt", "", 1, 5},
    {"todo/unicode-escaped-unquoted-key.json5", "{\"sig\u03a3ma\": \"the sum of all things\"}"},
    {"todo/unicode-unquoted-key.json5",
     "{\"\u00fcml\u00e5\u00fbt\": \"that's not really an \u00fcmla\u00fct, but this is\"}"},
};

bool isCaseFile(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".json" || ext == ".json5" || ext == ".js" || ext == ".txt";
}

// The whole suite as one table: every file of it is in the table and every row is a file, each
// valid document gives its value and each invalid one an error at its place.
TEST(Json5, OfficialSuite) {
  const fs::path suite = testdata() / "json5-tests";
  if (!fs::is_directory(suite)) GTEST_SKIP() << "JSON5 test suite not found at " << suite;

  std::set<std::string> onDisk;
  for (const auto& e : fs::recursive_directory_iterator(suite)) {
    if (e.is_regular_file() && isCaseFile(e.path()) && e.path().filename() != "README.md") {
      onDisk.insert(fs::relative(e.path(), suite).generic_string());
    }
  }
  std::set<std::string> inTable;
  int accepted = 0, rejected = 0;
  for (const SuiteCase& c : kSuite) {
    inTable.insert(c.file);
    SCOPED_TRACE(c.file);
    const fs::path path = suite / c.file;
    const std::string text = readAll(path);
    const std::string ext = path.extension().string();
    auto got = ParseJson5(text);
    if (ext == ".js" || ext == ".txt") {
      ++rejected;
      ASSERT_FALSE(got.has_value()) << "accepted: " << got->dump();
      const auto* pos = got.error().As<Json5Position>();
      ASSERT_NE(pos, nullptr);
      EXPECT_EQ(pos->line, c.line) << got.error().message();
      EXPECT_EQ(pos->column, c.column) << got.error().message();
      EXPECT_NE(got.error().message().find("at line " + std::to_string(c.line) + ", column " +
                                           std::to_string(c.column)),
                std::string::npos)
          << got.error().message();
      continue;
    }
    ++accepted;
    ASSERT_TRUE(got.has_value()) << got.error().message();
    nlohmann::json want;
    if (ext == ".json") {
      want = nlohmann::json::parse(text);  // the strict JSON reading of the same file
    } else if (c.value == nullptr) {
      fs::path twin = path;
      want = nlohmann::json::parse(readAll(twin.replace_extension(".json")));
    } else {
      want = expectedValue(c.value);
    }
    EXPECT_TRUE(sameValue(want, *got)) << "want " << want.dump() << "\n got " << got->dump();
  }
  EXPECT_EQ(onDisk, inTable);
  EXPECT_EQ(accepted, 25 + 57);
  EXPECT_EQ(rejected, 6 + 25);
}

// Every JSON5 file of the real HarmonyOS projects parses.
TEST(Json5, RealProjectFiles) {
  const fs::path root = testdata() / "harmony-projects";
  if (!fs::is_directory(root)) GTEST_SKIP() << "HarmonyOS projects not found at " << root;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".json5") continue;
    ++files;
    auto got = ParseJson5(readAll(e.path()));
    EXPECT_TRUE(got.has_value()) << e.path() << ": " << got.error().message();
    if (got) {
      EXPECT_TRUE(got->is_object()) << e.path();
    }
  }
  EXPECT_GE(files, 300);
}

struct ValueCase {
  const char* text;
  const char* want;  // as for expectedValue; empty: only accepted
};

TEST(Json5, Values) {
  const ValueCase cases[] = {
      // every escape
      {R"('\b\f\n\r\t\v\0\'\"\\\/')", "\"\\b\\f\\n\\r\\t\\u000b\\u0000'\\\"\\\\/\""},
      {R"("\x41\x7e\xe9")", "\"A~\u00e9\""},
      {R"("\u0041\u00E9\u4e2d")", "\"A\u00e9\u4e2d\""},
      {R"("\uD83D\uDE00")", "\"\U0001F600\""},
      {R"('\a\c\q\%')", R"("acq%")"},  // any other character stands for itself
      {"'a\\\nb\\\r\nc\\\rd\\\u2028e\\\u2029f'", R"("abcdef")"},  // escaped line breaks
      {"'\u2028\u2029'", "\"\u2028\u2029\""},                     // LS and PS unescaped
      {"'tab\there'", "\"tab\\there\""},                          // raw tab is allowed
      {"\"it's\"", R"("it's")"},
      {"'say \"hi\"'", R"("say \"hi\"")"},
      // numbers
      {"0xFFFFFFFFFFFFFFFF", "18446744073709551615"},
      {"0x10000000000000000", "18446744073709551616.0"},
      {"-0x8000000000000000", "-9223372036854775808"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616.0"},
      {"1e400", "<Infinity>"},
      {"-1e400", "<-Infinity>"},
      {"1e-400", "0.0"},
      {"0.000000000000000000000000000000000001e-400", "0.0"},
      {"123456789012345678901234567890e-400", "0.0"},
      {"0.00001e400", "<Infinity>"},
      {"-NaN", "<NaN>"},
      {"+NaN", "<NaN>"},
      {"[Infinity, -Infinity, NaN]", ""},
      {"1E3", "1000.0"},
      {"1e+3", "1000.0"},
      // white space: NBSP, BOM, LS, PS, the Zs separators, VT, FF
      {"\u00a0\ufeff\u2028\u2029\u2000\u200a\u3000\v\f 1", "1"},
      // keys
      {"{a1$_: 1, $: 2, _: 3}", R"({"a1$_": 1, "$": 2, "_": 3})"},
      {R"({\u0061b: 1})", R"({"ab": 1})"},
      {"{true: 1, null: 2, Infinity: 3, NaN: 4}",
       R"({"true": 1, "null": 2, "Infinity": 3, "NaN": 4})"},
      {"{a\u0301: 1}", "{\"a\u0301\": 1}"},  // a combining mark continues a name
      {"{a\u200cb: 1}", "{\"a\u200cb\": 1}"},
      {"{'': 1, \"\": 2}", R"({"": 2})"},
      {"// only a comment line\n[1, /* two */ 2,]// end", "[1, 2]"},
      {"{a: {b: [{c: []}]}}", R"({"a": {"b": [{"c": []}]}})"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseJson5(c.text);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    if (*c.want == '\0') continue;
    const nlohmann::json want = expectedValue(c.want);
    EXPECT_TRUE(sameValue(want, *got)) << "want " << want.dump() << "\n got " << got->dump();
  }
  // Integers stay integers; anything with a fraction or an exponent is a double.
  EXPECT_TRUE(ParseJson5("15")->is_number_integer());
  EXPECT_TRUE(ParseJson5("-0x10")->is_number_integer());
  EXPECT_TRUE(ParseJson5("0xFFFFFFFFFFFFFFFF")->is_number_unsigned());
  EXPECT_TRUE(ParseJson5("15.")->is_number_float());
  EXPECT_TRUE(ParseJson5("1e2")->is_number_float());
}

struct ErrorCase {
  const char* text;
  int line;
  int column;
  const char* message;  // a part of the error text
};

TEST(Json5, Errors) {
  const ErrorCase cases[] = {
      {"", 1, 1, "invalid end of input"},
      {"   \n  ", 2, 3, "invalid end of input"},
      {"{a: 1,,}", 1, 7, "invalid character ','"},
      {"[1 2]", 1, 4, "invalid character '2'"},
      {"{a 1}", 1, 4, "invalid character '1'"},
      {"{1a: 1}", 1, 2, "invalid character '1'"},
      {"{a-b: 1}", 1, 3, "invalid character '-'"},
      {"{\\x61: 1}", 1, 2, "invalid character '\\'"},
      {"{\\u0031: 1}", 1, 2, "invalid identifier character"},
      {"{\\u00: 1}", 1, 6, "invalid character ':'"},
      {"'abc", 1, 5, "unterminated string"},
      {"'abc\\", 1, 6, "unterminated string"},
      {"'a\nb'", 1, 3, "invalid line break in a string"},
      {"'a\rb'", 1, 3, "invalid line break in a string"},
      {"'\\1'", 1, 3, "invalid escape \\1"},
      {"'\\08'", 1, 4, "invalid digit after \\0"},
      {"'\\x4'", 1, 5, "invalid character '''"},
      {"'\\u12G4'", 1, 6, "invalid character 'G'"},
      {"'\\uD800'", 1, 2, "lone surrogate"},
      {"'\\uDC00'", 1, 2, "lone surrogate"},
      {"'\\uD800\\u0041'", 1, 8, "lone surrogate"},
      {"/* open", 1, 1, "unterminated block comment"},
      {"1 / 2", 1, 3, "invalid character '/'"},
      {"nul", 1, 4, "invalid end of input"},
      {"True", 1, 1, "invalid character 'T'"},
      {"undefined", 1, 1, "invalid character 'u'"},
      {"Infinit", 1, 1, "invalid character 'I'"},
      {"+-1", 1, 2, "invalid character '-'"},
      {"1e", 1, 3, "invalid end of input"},
      {"1.e", 1, 4, "invalid end of input"},
      {"0x", 1, 3, "invalid end of input"},
      {"[1,\r\n2,\r3,\u2028 x]", 4, 2, "invalid character 'x'"},       // CR LF counts once
      {"{'\u4e2d\u6587': \u00e9}", 1, 8, "invalid character U+00E9"},  // columns in characters
      {"[\"a\xff\"]", 1, 4, "invalid UTF-8 byte"},
      {"\xc3(", 1, 1, "invalid UTF-8 byte"},
      {"1 // \xff", 1, 6, "invalid UTF-8 byte"},
      {"1 /* \xff */", 1, 6, "invalid UTF-8 byte"},
      {"[1] [2]", 1, 5, "invalid character '['"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseJson5(c.text);
    ASSERT_FALSE(got.has_value()) << got->dump();
    const std::string& msg = got.error().message();
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    EXPECT_EQ(msg.rfind("json5: ", 0), 0u) << msg;
    const auto* pos = got.error().As<Json5Position>();
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->line, c.line) << msg;
    EXPECT_EQ(pos->column, c.column) << msg;
  }
}

TEST(Json5, NestingIsBounded) {
  const std::string ok = std::string(kJson5MaxDepth, '[') + std::string(kJson5MaxDepth, ']');
  EXPECT_TRUE(ParseJson5(ok).has_value());
  const std::string deep(100000, '[');
  auto got = ParseJson5(deep);
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message().find("nesting deeper than 512 levels"), std::string::npos);
  EXPECT_EQ(got.error().As<Json5Position>()->column, kJson5MaxDepth + 1);
  std::string nested;
  for (int i = 0; i < 1000; ++i) nested += "{a:";
  EXPECT_FALSE(ParseJson5(nested).has_value());
}

TEST(Json5, FindMemberExactFirstThenIgnoringCase) {
  const auto obj = *ParseJson5("{BundleName: 'fold', bundlename: 'fold2', other: 1}");
  ASSERT_NE(FindMember(obj, "bundleName"), nullptr);
  EXPECT_EQ(*FindMember(obj, "bundleName"), "fold");   // first in key order: "BundleName"
  EXPECT_EQ(*FindMember(obj, "bundlename"), "fold2");  // exact wins
  const auto exact = *ParseJson5("{BUNDLENAME: 'upper', bundleName: 'exact'}");
  EXPECT_EQ(*FindMember(exact, "bundleName"), "exact");
  EXPECT_EQ(FindMember(obj, "missing"), nullptr);
  EXPECT_EQ(FindMember(obj, "bundleNam"), nullptr);
  EXPECT_EQ(FindMember(*ParseJson5("[1]"), "a"), nullptr);
  // Only ASCII letters fold.
  const auto unicode = *ParseJson5("{'\u00c9t\u00e9': 1}");
  EXPECT_EQ(FindMember(unicode, "\u00e9t\u00e9"), nullptr);
}

}  // namespace
}  // namespace quelora::util
