#include "util/table.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/terminal.hpp"
#include "util/shown_text.hpp"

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

TEST(EscapeControlChars, ControlsBecomeVisiblePrintableTextStays) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"a\rb\bc\td", "a\\x0db\\x08c\\x09d"},
      {"line\nfeed", "line\nfeed"},
      {"del\x7f", "del\\x7f"},
      {"unit\x1fsep\x20", "unit\\x1fsep "},   // the last control character, then a space
      {"c1 \xc2\x9b csi", "c1 \\u009b csi"},  // U+009B, the one-byte CSI
      {"raw \x9b byte", "raw \\x9b byte"},    // the same as a stray byte
      {"1.0 \xe7\x89\x88 \xff", "1.0 \xe7\x89\x88 \xff"},  // wide text and other bad bytes
      {std::string("nul\0", 4), "nul\\x00"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControlChars(c.text), c.want) << c.want;
}

// Outside text is escaped on its way to a terminal only; the log escapes it always, the line
// feed too.
TEST(ShownText, TerminalsAndTheLogGetNoControls) {
  const std::string text = "a\x1b]0;t\x07\nb";
  std::ostringstream file;
  EXPECT_EQ(ShownText(text, file), text);  // not a standard stream: never a terminal
  EXPECT_EQ(ShownText(text, std::cout),
            platform::IsTerminal(stdout) ? EscapeControlChars(text) : text);
  EXPECT_EQ(ShownText(text, std::cerr), ShownText(text, stderr));
  EXPECT_EQ(LogText(text), "a\\x1b]0;t\\x07\\x0ab");
}

// Escaped cells keep the table's columns aligned: every line has the same display width.
TEST(EscapeControlChars, EscapedCellsKeepTableWidths) {
  const std::string table = RenderTable(
      {"Release", "Create time"},
      {{EscapeControlChars("\x1b]0;owned\x07"), "2024"}, {"v1", EscapeControlChars("\r\b")}});
  std::vector<int> widths;
  for (size_t start = 0; start < table.size();) {
    const size_t nl = table.find('\n', start);
    widths.push_back(DisplayWidth(std::string_view(table).substr(start, nl - start)));
    start = nl + 1;
  }
  ASSERT_EQ(widths.size(), 6u);
  for (int w : widths) EXPECT_EQ(w, widths[0]) << table;
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
}

// Cells come from the service: a number-like text of any length is classified without deep
// recursion (a backtracking matcher overflowed the stack at about 27,000 characters).
TEST(IsDecimalNumber, VeryLongCellsAreScannedNotRecursed) {
  const size_t n = 200'000;
  std::string grouped = "1";
  for (size_t i = 0; i < n / 4; ++i) grouped += ",234";
  const struct {
    std::string text;
    bool want;
  } cases[] = {{std::string(n, '1'), true},
               {"-1." + std::string(n, '0'), true},
               {grouped, true},
               {grouped + ",23", false},
               {std::string(n, '1') + "x", false}};
  for (const auto& c : cases) EXPECT_EQ(IsDecimalNumber(c.text), c.want) << c.text.substr(0, 20);
  const std::string table = RenderTable({"Release"}, {{std::string(n, '1')}});
  EXPECT_NE(table.find(std::string(n, '1')), std::string::npos);
}

}  // namespace
}  // namespace quelora::util
