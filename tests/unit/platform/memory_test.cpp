#include "platform/memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace quelora::platform {
namespace {

TEST(MapHuge, AlignedZeroedWritableBlocks) {
  for (std::size_t pages : {1, 3}) {
    const std::size_t bytes = pages * kHugePageSize;
    auto* p = static_cast<unsigned char*>(MapHuge(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kHugePageSize, 0u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    std::memset(p, 0xab, bytes);
    EXPECT_EQ(p[bytes / 2], 0xab);
    UnmapHuge(p, bytes);
  }
}

TEST(MapHuge, RefusesSizesThatAreNotWholeHugePages) {
  EXPECT_EQ(MapHuge(0), nullptr);
  EXPECT_EQ(MapHuge(kHugePageSize + 1), nullptr);
}

}  // namespace
}  // namespace quelora::platform
