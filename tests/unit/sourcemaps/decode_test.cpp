// The source-map decoder: mappings decoded value by value (relative fields carried across
// lines, the column reset on each), each kind of broken map with its reason, index maps with
// their offsets, and the lookup at or before a column.
#include "sourcemaps/decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "sourcemaps/check.hpp"

namespace quelora::sourcemaps {
namespace {

std::string mapWith(const std::string& mappings, const std::string& extra = "") {
  return R"({"version":3,"sources":["a.ts","b.ts"],"sourcesContent":["",""],"names":["x"],)" +
         extra + R"("mappings":")" + mappings + R"("})";
}

using Row = std::tuple<uint32_t, uint32_t, int32_t, uint32_t, uint32_t, int32_t>;

std::vector<Row> rows(const SourceMap& map) {
  std::vector<Row> out;
  for (const Mapping& m : map.mappings) {
    out.emplace_back(m.genLine, m.genColumn, m.source, m.line, m.column, m.name);
  }
  return out;
}

TEST(DecodeSourceMap, DecodesRelativeValuesAcrossLines) {
  // "gB" is 16 (two digits), "D" is -1; line 2 starts its column again but keeps the rest.
  const SourceMap map = DecodeSourceMap(mapWith("AAAA,gBCEA,C;EDDA,KAAAA"));
  EXPECT_TRUE(map.errors.empty()) << map.errors.front();
  EXPECT_EQ(rows(map), (std::vector<Row>{{0, 0, 0, 0, 0, -1},
                                         {0, 16, 1, 2, 0, -1},
                                         {0, 17, -1, 0, 0, -1},
                                         {1, 2, 0, 1, 0, -1},
                                         {1, 7, 0, 1, 0, 0}}));
}

TEST(DecodeSourceMap, EachBrokenMapHasItsReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1,", "not JSON: "},
      {"[]", "not JSON: the map is not a JSON object"},
      {R"({"sources":[],"mappings":""})", "version is missing, not 3"},
      {R"({"version":"3","sources":[],"mappings":""})", "version is \"3\", not 3"},
      {R"({"version":3,"sources":[]})", "mappings is missing or not a string"},
      {mapWith("AAAA;A=AA"),
       "mappings: bad base-64 VLQ character '=' (generated line 2, segment 1)"},
      {mapWith("AAAA,\xc3\xa9"),
       "mappings: bad base-64 VLQ character byte 0xc3 (generated line 1, segment 2)"},
      {mapWith("AAA"),
       "mappings: segment of 3 values, not 1, 4 or 5 (generated line 1, segment 1)"},
      {mapWith("AAAAAA"),
       "mappings: segment of 6 values, not 1, 4 or 5 (generated line 1, segment 1)"},
      {mapWith("AAAAg"), "mappings: a value is cut short (generated line 1, segment 1)"},
      {mapWith("+/////E"), "mappings: value out of range (generated line 1, segment 1)"},
      {mapWith("AAAA;AFAA"), "mappings: value out of range (generated line 2, segment 1)"},
      {mapWith("AEAA"), "source index 2 outside sources (2 entries) at generated line 1, column 1"},
      {mapWith("AAAAC,CAAAA,CAAAA"),
       "name index 1 outside names (1 entries) at generated line 1, column 1 (and 2 more "
       "mappings)"},
  };
  for (const auto& [text, reason] : cases) {
    const SourceMap map = DecodeSourceMap(text);
    ASSERT_EQ(map.errors.size(), 1u) << text;
    EXPECT_TRUE(map.errors[0].starts_with(reason)) << text << ": " << map.errors[0];
  }
  // The largest value that fits is read; one more is out of range.
  EXPECT_TRUE(DecodeSourceMap(mapWith("+/////D")).errors.empty());
}

TEST(DecodeSourceMap, DeepNestingIsRefusedAndLongValuesAreQuotedShort) {
  const auto nested = [](size_t depth) {
    return R"({"version":)" + std::string(depth, '[') + std::string(depth, ']') +
           R"(,"sources":[],"mappings":""})";
  };
  // 255 levels in "version" and one for the map: read, and the value quoted short.
  SourceMap map = DecodeSourceMap(nested(255));
  ASSERT_EQ(map.errors.size(), 1u);
  EXPECT_EQ(map.errors[0], "version is " + std::string(100, '[') + "... (510 bytes), not 3");
  for (const size_t depth : {size_t{256}, size_t{80000}}) {
    map = DecodeSourceMap(nested(depth));
    EXPECT_EQ(map.errors,
              (std::vector<std::string>{"not read: JSON input nests deeper than 256 levels"}));
  }
  // A long string is cut at a character boundary: "é" takes two bytes.
  map = DecodeSourceMap(R"({"version":"a)" + std::string(97, 'x') + "\u00e9" +
                        std::string(5 << 20, 'x') + R"(","sources":[],"mappings":""})");
  ASSERT_EQ(map.errors.size(), 1u);
  EXPECT_EQ(map.errors[0], "version is \"a" + std::string(97, 'x') + "... (" +
                               std::to_string(2 + 1 + 97 + 2 + (5 << 20)) + " bytes), not 3");
}

TEST(DecodeSourceMap, IndexMapsOffsetTheirSections) {
  const SourceMap map = DecodeSourceMap(R"({"version":3,"sections":[
    {"offset":{"line":0,"column":0},"map":{"version":3,"sources":["a.ts"],"names":[],"mappings":"AAAA,CAAC"}},
    {"offset":{"line":2,"column":10},"map":{"version":3,"sources":["b.ts"],"sourcesContent":["b"],"names":["y"],"mappings":"AAAAA,CAAC;AACA"}},
    {"offset":{"line":5},"map":{}}, {"offset":{"line":6,"column":0},"url":"c.map"}]})");
  EXPECT_EQ(map.sources, (std::vector<std::string>{"a.ts", "b.ts"}));
  EXPECT_EQ(rows(map), (std::vector<Row>{{0, 0, 0, 0, 0, -1},
                                         {0, 1, 0, 0, 1, -1},
                                         {2, 10, 1, 0, 0, 0},
                                         {2, 11, 1, 0, 1, -1},
                                         {3, 0, 1, 1, 1, -1}}));
  EXPECT_EQ(map.errors, (std::vector<std::string>{
                            "section 3: offset.column is not a line number",
                            "section 4: no embedded map (a section naming a url is not read)"}));
  EXPECT_EQ(map.warnings, (std::vector<std::string>{"no sourcesContent"}));
}

TEST(DecodeSourceMap, WarnsOfMissingContentAndMachinePaths) {
  const SourceMap map = DecodeSourceMap(
      R"({"version":3,"sourceRoot":"/home/ci/app","sources":["a.ts","b.ts"],"sourcesContent":["a"],"names":[],"mappings":""})");
  EXPECT_EQ(map.sources, (std::vector<std::string>{"/home/ci/app/a.ts", "/home/ci/app/b.ts"}));
  EXPECT_EQ(
      map.warnings,
      (std::vector<std::string>{
          "sourcesContent has 1 entries for 2 sources",
          "sources given as absolute paths of the build machine: /home/ci/app/a.ts (and 1 more)"}));
  for (const char* machine :
       {"/src/a.ts", "C:\\src\\a.ts", "c:/src/a.ts", "file:///src/a.ts", "\\\\host\\a.ts"}) {
    EXPECT_TRUE(IsMachinePath(machine)) << machine;
  }
  for (const char* portable :
       {"webpack:///src/a.ts", "../src/a.ts", "//cdn/a.ts", "src/a.ts", "C:"}) {
    EXPECT_FALSE(IsMachinePath(portable)) << portable;
  }
}

TEST(FindMapping, TakesTheMappingAtOrBeforeTheColumnOnThatLine) {
  const SourceMap map = DecodeSourceMap(mapWith("EAAA,KAAC;;AAAA"));
  const std::vector<std::tuple<uint32_t, uint32_t, int>> cases = {
      {0, 0, -1}, {0, 2, 0}, {0, 6, 0}, {0, 7, 1}, {0, 900, 1}, {1, 0, -1}, {2, 0, 2}, {3, 0, -1}};
  for (const auto& [line, column, want] : cases) {
    const Mapping* m = FindMapping(map, line, column);
    EXPECT_EQ(m == nullptr ? -1 : static_cast<int>(m - map.mappings.data()), want)
        << line << ":" << column;
  }
}

TEST(FindMapping, APositionBelongsToTheLastSectionStartingAtOrBeforeIt) {
  // Section 1 maps columns 0 and 50 of line 1 and, reaching into section 2, column 0 of
  // line 2; section 2 starts at column 100 of line 1 and maps 110; section 3 starts on line 3
  // and has no embedded map.
  const SourceMap map = DecodeSourceMap(R"({"version":3,"sections":[
    {"offset":{"line":0,"column":0},"map":{"version":3,"sources":["a.ts"],"names":[],"mappings":"AAAA,kDAAC;AAAA"}},
    {"offset":{"line":0,"column":100},"map":{"version":3,"sources":["b.ts"],"names":[],"mappings":"UAAA"}},
    {"offset":{"line":2,"column":0},"url":"c.map"}]})");
  ASSERT_EQ(map.sections.size(), 3u);
  const std::vector<std::tuple<uint32_t, uint32_t, std::string>> cases = {
      {0, 0, "a.ts"},   {0, 99, "a.ts"}, {0, 100, ""}, {0, 105, ""}, {0, 110, "b.ts"},
      {0, 900, "b.ts"}, {1, 0, ""},      {2, 0, ""},   {2, 50, ""},  {9, 0, ""}};
  for (const auto& [line, column, source] : cases) {
    const Mapping* m = FindMapping(map, line, column);
    EXPECT_EQ(m == nullptr ? "" : map.sources[static_cast<size_t>(m->source)], source)
        << line << ":" << column;
  }
  // Before the first section starts there is nothing.
  const SourceMap late = DecodeSourceMap(R"({"version":3,"sections":[
    {"offset":{"line":1,"column":0},"map":{"version":3,"sources":["a.ts"],"names":[],"mappings":"AAAA"}}]})");
  EXPECT_EQ(FindMapping(late, 0, 5), nullptr);
  EXPECT_NE(FindMapping(late, 1, 5), nullptr);
}

TEST(CheckMapText, AGeneratedLinePastTheJavaScriptEndIsAnError) {
  EXPECT_EQ(CountLines(""), 0u);
  EXPECT_EQ(CountLines("a"), 1u);
  EXPECT_EQ(CountLines("a\n"), 1u);
  EXPECT_EQ(CountLines("a\n\nb"), 3u);
  const std::string map = mapWith("AAAA;;AAAA;;");
  EXPECT_TRUE(CheckMapText(map, 3, "app.js").errors.empty());
  EXPECT_EQ(CheckMapText(map, 2, "app.js").errors,
            (std::vector<std::string>{"generated line 3 lies past the end of app.js (2 lines)"}));
  EXPECT_TRUE(CheckMapText(map, std::nullopt, "").errors.empty());
  EXPECT_EQ(CheckMapText(map, 3, "app.js").mappings, 2u);
}

}  // namespace
}  // namespace quelora::sourcemaps
