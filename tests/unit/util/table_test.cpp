#include "util/table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelora::util {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(RenderTable, ReleaseListExample) {
  const std::string want =
      "+---------+---------------------+\n"
      "| RELEASE |     CREATE TIME     |\n"
      "+---------+---------------------+\n"
      "| 1.2.0   | 2024-05-06 14:03:12 |\n"
      "|    2024 | 2024-05-01 09:00:00 |\n"
      "+---------+---------------------+\n";
  EXPECT_EQ(RenderTable({"Release", "Create time"},
                        Rows{{"1.2.0", "2024-05-06 14:03:12"}, {"2024", "2024-05-01 09:00:00"}}),
            want);
}

TEST(RenderTable, NoRowsIsHeaderBetweenBordersAndClosingBorder) {
  EXPECT_EQ(RenderTable({"filepath", "status"}, {}),
            "+----------+--------+\n"
            "| FILEPATH | STATUS |\n"
            "+----------+--------+\n"
            "+----------+--------+\n");
}

TEST(RenderTable, HeaderCentredWithOddSpareOnTheRightAndNumbersRightAligned) {
  // "100" reads as a number; "1.2.0" and "v100" do not.
  EXPECT_EQ(RenderTable({"Release", "n"}, Rows{{"100", "-1,234.5"}, {"1.2.0", "x"}, {"v100"}}),
            "+---------+----------+\n"
            "| RELEASE |    N     |\n"
            "+---------+----------+\n"
            "|     100 | -1,234.5 |\n"
            "| 1.2.0   | x        |\n"
            "| v100    |          |\n"
            "+---------+----------+\n");
}

TEST(RenderTable, WideCharactersCountTwoColumns) {
  EXPECT_EQ(RenderTable({"Release", "Create time"},
                        Rows{{"发布版本", "2024-05-06"}, {"1.0-β", "2024-05-07"}}),
            "+----------+-------------+\n"
            "| RELEASE  | CREATE TIME |\n"
            "+----------+-------------+\n"
            "| 发布版本 | 2024-05-06  |\n"
            "| 1.0-β    | 2024-05-07  |\n"
            "+----------+-------------+\n");
}

TEST(RenderTable, LongCellWithSpacesWrapsAndClaimsFullWidth) {
  const std::string path = "/home/ci/my app/dist/static js/main chunk 1a2b3c.js.map";
  EXPECT_EQ(RenderTable({"filepath", "status"}, Rows{{path, "success"}, {"/a.js", "fail"}}),
            "+--------------------------------+---------+\n"
            "|            FILEPATH            | STATUS  |\n"
            "+--------------------------------+---------+\n"
            "| /home/ci/my app/dist/static    | success |\n"
            "| js/main chunk 1a2b3c.js.map    |         |\n"
            "| /a.js                          | fail    |\n"
            "+--------------------------------+---------+\n");
}

TEST(RenderTable, LongCellWithoutSpacesStaysWhole) {
  const std::string path = "/home/ci/project/dist/static/js/main.1a2b3c.js.map";
  const std::string border = "+-" + std::string(path.size(), '-') + "-+\n";
  const std::string table = RenderTable({"filepath"}, Rows{{path}});
  EXPECT_EQ(table, border + "| " + std::string(21, ' ') + "FILEPATH" + std::string(21, ' ') +
                       " |\n" + border + "| " + path + " |\n" + border);
}

TEST(RenderTable, NewlinesInCellsBecomeLinesOfTheRow) {
  EXPECT_EQ(RenderTable({"a", "b"}, Rows{{"x\nyy", "z"}}),
            "+----+---+\n"
            "| A  | B |\n"
            "+----+---+\n"
            "| x  | z |\n"
            "| yy |   |\n"
            "+----+---+\n");
}

TEST(DisplayWidth, CountsTerminalColumns) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"", 0},         {"abc", 3},      {"版本", 4}, {"ｱ", 1},  // half-width katakana
      {"ＡＢ", 4},     {"e\u0301", 1},  {"한글", 4}, {"😀", 2},
      {"\xff\xfe", 2}, {"a\u200bb", 2}, {"€", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.want) << c.text;
}

TEST(WrapText, LeastRaggednessNotGreedy) {
  // Greedy filling would give "aaa bb" / "cc" / "ddddd" (free widths 0 and 4, sum 16).
  EXPECT_EQ(WrapText("aaa bb cc ddddd", 6), (std::vector<std::string>{"aaa", "bb cc", "ddddd"}));
  EXPECT_EQ(WrapText(std::string(15, 'a') + " " + std::string(10, 'b') + " " +
                         std::string(10, 'c') + " " + std::string(25, 'd'),
                     30),
            (std::vector<std::string>{std::string(15, 'a'),
                                      std::string(10, 'b') + " " + std::string(10, 'c'),
                                      std::string(25, 'd')}));
}

TEST(WrapText, EqualCostsBreakEarlier) {
  // "aa" / "bbbbb cc" / "dddddddd" and "aa bbbbb" / "cc" / "dddddddd" both cost 68.
  EXPECT_EQ(WrapText("aa bbbbb cc dddddddd", 10),
            (std::vector<std::string>{"aa", "bbbbb cc", "dddddddd"}));
}

TEST(WrapText, OverlongWordsKeepTheirOwnLineAndSpacesCollapse) {
  EXPECT_EQ(WrapText("ab  abcdefghijkl   cd", 5),
            (std::vector<std::string>{"ab", "abcdefghijkl", "cd"}));
  EXPECT_EQ(WrapText("abcdefghijkl", 5), (std::vector<std::string>{"abcdefghijkl"}));
  EXPECT_EQ(WrapText("   ", 2), (std::vector<std::string>{""}));
}

TEST(IsDecimalNumber, PlainGroupedSignedFractional) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {{"100", true},    {"-7", true},        {"1,234,567", true}, {"3.25", true},
               {" 42 ", true},   {"-1,000.50", true}, {"1,00", false},     {"1,2345", false},
               {"1.2.0", false}, {"1.", false},       {".5", false},       {"+1", false},
               {"", false},      {"12a", false},      {"1 000", false},    {"0012", true}};
  for (const auto& c : cases) EXPECT_EQ(IsDecimalNumber(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace quelora::util
