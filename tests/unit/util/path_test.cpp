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

TEST(BaseName, LastElement) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/", "b"}, {"/a/b.so", "b.so"}, {"/", "/"}, {"f", "f"}, {"", ""}, {"d//", "d"}};
  for (const auto& [path, want] : cases) EXPECT_EQ(BaseName(path), want) << path;
}

TEST(IsWithin, StrictlyBelowTheCleanedRoot) {
  struct Case {
    const char* root;
    const char* path;
    bool want;
  } cases[] = {
      {"out", "out/a", true},     {"out/", "out/./a/b", true},
      {"out", "out", false},      {"out", "outside/a", false},
      {"out", "out/../a", false}, {"out", "/out/a", false},
      {".", "a", true},  // the working directory as root
      {"", "a/b", true},          {"out/..", "a", true},
      {".", ".", false},          {".", "..", false},
      {".", "../a", false},       {".", "..a", true},  // a name that merely starts with two dots
      {".", "/a", false},         {"/", "/a", true},
      {"/", "/", false},          {"/", "a", false},
      {"/d", "/d/a", true},       {"/d", "/dd/a", false},
      {"..", "../a", true},       {"..", "../../a", false},
      {"../x", "../x/a", true},   {"../x", "../y/a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsWithin(c.root, c.path), c.want) << "root " << c.root << ", path " << c.path;
  }
}

}  // namespace
}  // namespace quelora::util
