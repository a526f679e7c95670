#pragma once
// CRC-32, the ZIP checksum, of byte runs.

#include <cstdint>
#include <string_view>

namespace quelora::util {

// The CRC-32 of `bytes` continued from `crc` (0 to start).
uint32_t Crc32(uint32_t crc, std::string_view bytes);
// The CRC-32 of A followed by B, from the CRC-32 of A, the CRC-32 of B and B's length.
uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

}  // namespace quelora::util
