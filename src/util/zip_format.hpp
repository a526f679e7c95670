#pragma once
// ZIP external-attribute values shared by the writer and the extractor.

#include <cstdint>

namespace quelora::util::zipformat {

// "Version made by" host systems whose external attributes we understand.
inline constexpr uint16_t kCreatorFat = 0;
inline constexpr uint16_t kCreatorUnix = 3;  // high 16 bits of the attributes: a Unix mode
inline constexpr uint16_t kCreatorNtfs = 11;
inline constexpr uint16_t kCreatorVfat = 14;
inline constexpr uint16_t kCreatorMacOsx = 19;

// The file type bits of a Unix mode, as every Unix keeps them.
inline constexpr uint32_t kUnixTypeMask = 0170000;
inline constexpr uint32_t kUnixDir = 0040000;
inline constexpr uint32_t kUnixFile = 0100000;
inline constexpr uint32_t kUnixLink = 0120000;

// MS-DOS attribute bits in the low byte of the external attributes.
inline constexpr uint32_t kMsdosReadOnly = 0x01;
inline constexpr uint32_t kMsdosDir = 0x10;

}  // namespace quelora::util::zipformat
