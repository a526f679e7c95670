// The collection directory's content: the kinds' sub-directories and the planned copies.
#include "bundle/collect_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harmony/layout.hpp"
#include "harmony/progress.hpp"
#include "unit/harmony/test_support.hpp"

namespace quelora::bundle {
namespace {

using namespace harmony::testing;

TEST(MakeKindDirs, MakesEachKindKeepingWhatIsThere) {
  TempDir tmp;
  const std::string dir = tmp / "a/b/QueloraSymbol_x";  // missing parents are made
  WriteFile(dir + "/hSymbol/old.symbol", "old");
  const mode_t old = ::umask(022);
  auto made = MakeKindDirs(dir, {"hSourceMap", "nameCache", "hSymbol"});
  ::umask(old);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(listTree(dir), (std::vector<std::string>{"hSourceMap/", "hSymbol/",
                                                     "hSymbol/old.symbol", "nameCache/"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/nameCache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(MakeKindDirs, FirstFailureStops) {
  TempDir tmp;
  const std::string dir = tmp / "out";
  WriteFile(dir + "/nameCache", "a file in the way");
  auto made = MakeKindDirs(dir, {"hSourceMap", "nameCache", "hSymbol"});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), "mkdir " + dir + "/nameCache: not a directory");
  EXPECT_EQ(listTree(dir), (std::vector<std::string>{"hSourceMap/", "nameCache"}));
}

// Copies run in the planned order: of two with one entry the later counts; a copy that fails
// is logged with its own words and left out, and the others go on.
TEST(CopyPlanned, InOrderLaterWinsFailuresLeftOut) {
  TempDir tmp;
  const std::string dir = tmp / "out";
  ASSERT_TRUE(MakeKindDirs(dir, {"hSourceMap", "nameCache"}));
  WriteFile(tmp / "first.map", "first");
  WriteFile(tmp / "second.map", "second");
  WriteFile(tmp / "cache.json", "{}");
  const std::string missing = tmp / "gone.map";
  const std::vector<harmony::FileCopy> plan = {
      {tmp / "first.map", util::EntryName("hSourceMap/m&p&a.map"), harmony::kSourceMapKind,
       "fail to copy file:"},
      {missing, util::EntryName("hSourceMap/m&p&gone.map"), harmony::kSourceMapKind,
       "fail to copy sourceMap file:"},
      {tmp / "cache.json", util::EntryName("nameCache/m&p&nameCache.json"), harmony::kNameCacheKind,
       "fail to copy nameCache file:"},
      {tmp / "second.map", util::EntryName("hSourceMap/m&p&a.map"), harmony::kSourceMapKind,
       "fail to copy file:"},
  };
  std::vector<std::string> left_out = {"earlier"};
  harmony::CollectProgress progress(false);
  size_t copied = 0;
  auto log = captureLog([&] { copied = CopyPlanned(dir, plan, &progress, left_out); });
  EXPECT_EQ(copied, 3u);
  EXPECT_EQ(ReadFile(dir + "/hSourceMap/m&p&a.map"), "second");
  EXPECT_EQ(ReadFile(dir + "/nameCache/m&p&nameCache.json"), "{}");
  EXPECT_EQ(left_out, (std::vector<std::string>{"earlier", missing}));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "ERR fail to copy sourceMap file:" + missing + "error:open " + missing +
                         ": no such file or directory",
                     "DBG file: " + dir +
                         "/hSourceMap/m&p&a.map already exists, old one will "
                         "be overwritten",
                 }));
  EXPECT_EQ(progress.Text(), "collecting: 0/0 shared objects, 3/0 source maps, 1/0 name caches");
}

}  // namespace
}  // namespace quelora::bundle
