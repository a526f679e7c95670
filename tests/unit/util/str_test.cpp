#include "util/str.hpp"

#include <gtest/gtest.h>

namespace quelora::util {
namespace {

TEST(StringIndex, FirstOccurrenceAtOrAfterStartCountedFromTheBeginning) {
  struct Case {
    const char* text;
    const char* sub;
    size_t start;
    int64_t want;
  } cases[] = {
      {"a=b=c", "=", 0, 1},
      {"a=b=c", "=", 1, 1},
      {"a=b=c", "=", 2, 3},
      {"a=b=c", "=", 4, -1},
      {"a=b=c", "=", 5, -1},  // start at the end
      {"sourceMappingURL = x", "=", 16, 17},
      {"", "=", 0, -1},
      {"abc", "", 0, 0},
      {"abc", "", 3, 3},
      {"abcabc", "bc", 2, 4},
      {"版本=1", "=", 3, 6},  // byte offsets, not characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringIndex(c.text, c.sub, c.start), c.want)
        << c.text << " / " << c.sub << " / " << c.start;
  }
}

// A separator goes between every two items, also when an item is empty.
TEST(Join, SeparatorBetweenEveryTwoItems) {
  EXPECT_EQ(Join({}, ", "), "");
  EXPECT_EQ(Join({"a"}, ", "), "a");
  EXPECT_EQ(Join({"", "b", "c"}, ", "), ", b, c");
}

}  // namespace
}  // namespace quelora::util
