// The collection's status text.
#include "harmony/progress.hpp"

#include <gtest/gtest.h>

namespace quelora::harmony {
namespace {

TEST(Progress, CountsAndText) {
  CollectProgress p(false);
  EXPECT_EQ(p.Text(), "collecting: 0/0 shared objects, 0/0 source maps, 0/0 name caches");
  for (int i = 0; i < 40; ++i) p.SharedObjectFound();
  for (int i = 0; i < 12; ++i) p.SharedObjectDone();
  for (int i = 0; i < 8; ++i) p.SourceMapFound();
  for (int i = 0; i < 3; ++i) p.SourceMapDone();
  p.NameCacheFound();
  EXPECT_EQ(p.Text(), "collecting: 12/40 shared objects, 3/8 source maps, 0/1 name caches");
}

}  // namespace
}  // namespace quelora::harmony
