#include "base/strings.hpp"

#include <gtest/gtest.h>

namespace quelora::base {
namespace {

TEST(AsciiCase, MapsOnlyAsciiLetters) {
  // Non-ASCII bytes (here "É" in UTF-8) and punctuation pass through unchanged.
  EXPECT_EQ(ToLowerAscii("HarmonyOS-Next_1 \xC3\x89"), "harmonyos-next_1 \xC3\x89");
  EXPECT_EQ(ToUpperAscii("app_token.x \xC3\xA9"), "APP_TOKEN.X \xC3\xA9");
  EXPECT_EQ(ToLowerAscii(""), "");
  EXPECT_EQ(ToLowerAscii('@'), '@');  // the byte before 'A'
  EXPECT_EQ(ToLowerAscii('['), '[');  // the byte after 'Z'
  EXPECT_EQ(ToUpperAscii('`'), '`');  // the byte before 'a'
  EXPECT_EQ(ToUpperAscii('{'), '{');  // the byte after 'z'
}

TEST(EqualFoldAscii, IgnoresCaseOfLettersOnly) {
  EXPECT_TRUE(EqualFoldAscii("C:", "c:"));
  EXPECT_TRUE(EqualFoldAscii("\\\\Host\\Share", "\\\\HOST\\share"));
  EXPECT_FALSE(EqualFoldAscii("C:", "D:"));
  EXPECT_FALSE(EqualFoldAscii("ab", "abc"));
  EXPECT_FALSE(
      EqualFoldAscii("@", "`"));  // 0x40 and 0x60 differ by the case bit but are not letters
}

}  // namespace
}  // namespace quelora::base
