#include "util/path.hpp"

#include <gtest/gtest.h>

namespace quelora::util {
namespace {

TEST(CleanPath, LexicalRules) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a/b/", "a/b"},
      {"a//b", "a/b"},
      {"./a/./b", "a/b"},
      {"a/b/..", "a"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"a/b/../c/./d/", "a/c/d"},
      {"a/../../b", "../b"},
      {"../../x/./y/..", "../../x"},
      {"/src//inc/../inc/h.h", "/src/inc/h.h"},
      {"...", "..."},
      {"a/..b", "a/..b"},
      {"a\\..\\b", "a\\..\\b"},  // a backslash is an ordinary character here
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(JoinPath, JoinsTextuallyThenCleans) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"/d/pkg_tmp", "/__FULL__/app-service.js.map", "/d/pkg_tmp/__FULL__/app-service.js.map"},
      {"/d", "a/../../x", "/x"},
      {"d", "../x", "x"},
      {"d", "", "d"},
      {"", "x/", "x"},
      {"", "", ""},
      {"/", "x", "/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
}

TEST(DirNameAndIsAbsPath, Basics) {
  EXPECT_EQ(DirName("/usr/bin/tool"), "/usr/bin");
  EXPECT_EQ(DirName("tool"), ".");
  EXPECT_EQ(DirName("/tool"), "/");
  EXPECT_EQ(DirName("a/b/"), "a/b");
  EXPECT_TRUE(IsAbsPath("/x"));
  EXPECT_FALSE(IsAbsPath("x"));
  EXPECT_FALSE(IsAbsPath(""));
}

}  // namespace
}  // namespace quelora::util
