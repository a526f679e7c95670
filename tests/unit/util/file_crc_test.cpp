#include "util/file_crc.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quelora::util {
namespace {

// The checksum of a whole is that of its parts combined, whatever the split; lengths past what
// one zlib call takes (32 bits on Windows) combine as a chain of shorter ones.
TEST(Crc32Combine, JoinsTheChecksumsOfParts) {
  const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
  const uint32_t whole = Crc32(0, text);
  for (size_t split : {size_t{0}, size_t{1}, size_t{20}, text.size()}) {
    const std::string_view a = std::string_view(text).substr(0, split);
    const std::string_view b = std::string_view(text).substr(split);
    EXPECT_EQ(Crc32Combine(Crc32(0, a), Crc32(0, b), b.size()), whole) << split;
  }
  // A run of zeros N long moves a checksum as N steps of any sizes do.
  const uint32_t c = Crc32(0, "abc");
  for (uint64_t n : {uint64_t{5} << 30, (uint64_t{1} << 32) + 7, uint64_t{3} << 31}) {
    const uint64_t first = n / 3;
    EXPECT_EQ(Crc32Combine(c, 0, n), Crc32Combine(Crc32Combine(c, 0, first), 0, n - first)) << n;
  }
}

}  // namespace
}  // namespace quelora::util
