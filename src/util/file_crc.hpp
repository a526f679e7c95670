#pragma once
// CRC-32 (the ZIP checksum) of byte runs, and of whole files this process wrote itself: a
// writer that knows the checksum of what it wrote notes it here, so that packing the file
// later needs no second pass over its bytes.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quelora::util {

// The CRC-32 of `bytes` continued from `crc` (0 to start).
uint32_t Crc32(uint32_t crc, std::string_view bytes);
// The CRC-32 of A followed by B, from the CRC-32 of A, the CRC-32 of B and B's length.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

// Notes the checksum of the file whose status (fstat after the last write) is `st`.
void NoteFileCrc(const struct stat& st, uint32_t crc);
// The noted checksum of the file with status `st`: only when device, inode, size and the
// modification and change times are all as noted, so any later change of the file (which
// moves its change time) makes it unknown.
std::optional<uint32_t> KnownFileCrc(const struct stat& st);

}  // namespace quelora::util
