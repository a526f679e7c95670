#include "util/file_crc.hpp"

#include <zlib.h>

namespace quelora::util {
uint32_t Crc32(uint32_t crc, std::string_view bytes) {
  return static_cast<uint32_t>(
      crc32_z(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
  // zlib takes the length as z_off_t, 32 bits on Windows: crc_a is moved along the length in
  // steps that fit (combining with 0 moves it alone), then crc_b joins it.
  constexpr uint64_t kStep = uint64_t{1} << 30;
  uLong moved = crc_a;
  for (; length_b > kStep; length_b -= kStep)
    moved = crc32_combine(moved, 0, static_cast<z_off_t>(kStep));
  return static_cast<uint32_t>(crc32_combine(moved, crc_b, static_cast<z_off_t>(length_b)));
}

}  // namespace quelora::util
