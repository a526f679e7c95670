#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quelora::util {
namespace {

TEST(DecodeRune, WellFormedAndRejectedSequences) {
  struct Case {
    std::string text;
    char32_t want;
    size_t width;
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE4\xB8\xAD", 0x4E2D, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", kInvalidRune, 1},              // lone continuation byte
      {"\xC0\xAF", kInvalidRune, 1},          // overlong "/"
      {"\xE0\x80\xAF", kInvalidRune, 1},      // overlong, three bytes
      {"\xED\xA0\x80", kInvalidRune, 1},      // surrogate U+D800
      {"\xF4\x90\x80\x80", kInvalidRune, 1},  // past U+10FFFF
      {"\xE4\xB8", kInvalidRune, 1},          // truncated
      {"\xC3(", kInvalidRune, 1},             // bad continuation
      {"\xFF", kInvalidRune, 1},
  };
  for (const auto& c : cases) {
    size_t width = 99;
    EXPECT_EQ(DecodeRune(c.text, 0, width), c.want) << c.text;
    EXPECT_EQ(width, c.width) << c.text;
  }
}

TEST(DecodeRune, DecodesAtAnOffset) {
  const std::string s = "a\xC3\xA9";
  size_t width = 0;
  EXPECT_EQ(DecodeRune(s, 1, width), 0xE9u);
  EXPECT_EQ(width, 2u);
}

TEST(IsValidUtf8, WholeText) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("plain ascii"));
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("caf\xC3"));
  EXPECT_FALSE(IsValidUtf8("a\xED\xA0\x80z"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
}

}  // namespace
}  // namespace quelora::util
