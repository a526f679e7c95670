#include "symbols/paths.hpp"

#include <gtest/gtest.h>

namespace quelora::symbols {
namespace {

TEST(SplitDrive, DriveLettersAndUncShares) {
  struct Case {
    const char* path;
    const char* drive;
  } cases[] = {
      {"C:\\work\\a.c", "C:"},
      {"c:rel.h", "c:"},
      {"C:", "C:"},
      {"1:\\x", ""},
      {"/usr/src", ""},
      {"\\\\host\\share\\dir", "\\\\host\\share"},
      {"//host/share/dir", "//host/share"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\host\\", ""},
      {"\\\\\\share", ""},
      {"//", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto [drive, rest] = SplitDrive(c.path);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_EQ(std::string(drive) + std::string(rest), c.path) << c.path;
  }
}

TEST(PathIsAbs, SlashOrBackslashAfterDrive) {
  EXPECT_TRUE(PathIsAbs("/usr/include"));
  EXPECT_TRUE(PathIsAbs("\\windows"));
  EXPECT_TRUE(PathIsAbs("C:\\x"));
  EXPECT_TRUE(PathIsAbs("C:/x"));
  EXPECT_TRUE(PathIsAbs("\\\\host\\share\\x"));
  EXPECT_FALSE(PathIsAbs("C:x"));
  EXPECT_FALSE(PathIsAbs("src/a.c"));
  EXPECT_FALSE(PathIsAbs(""));
  EXPECT_FALSE(PathIsAbs("C:"));
}

TEST(PathJoin, UnixAndWindowsRules) {
  struct Case {
    const char* dir;
    const char* name;
    const char* want;
  } cases[] = {
      // No directory: the name as it is.
      {"", "a/./b.c", "a/./b.c"},
      // Unix: joined with a slash and cleaned.
      {"/src/proj", "a.c", "/src/proj/a.c"},
      {"/src/proj/", "./inc/../a.c", "/src/proj/a.c"},
      {"/src//proj", "../x.h", "/src/x.h"},
      {"rel/dir", "a.c", "rel/dir/a.c"},
      {"/src", "", "/src"},
      // Drive: plain concatenation with one backslash.
      {"C:\\build\\proj", "main.c", "C:\\build\\proj\\main.c"},
      {"C:\\build\\", "main.c", "C:\\build\\main.c"},
      {"C:/build/", "main.c", "C:/build/main.c"},
      {"C:\\build", "..\\x.c", "C:\\build\\..\\x.c"},
      // Same drive on the name (any case) is dropped; another drive wins.
      {"D:\\other", "d:util.c", "D:\\other\\util.c"},
      {"D:\\other", "c:rel.h", "c:rel.h"},
      // UNC share counts as a drive.
      {"\\\\server\\share\\inc", "hdr.h", "\\\\server\\share\\inc\\hdr.h"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PathJoin(c.dir, c.name), c.want) << c.dir << " + " << c.name;
}

}  // namespace
}  // namespace quelora::symbols
