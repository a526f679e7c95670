#pragma once
// Large anonymous memory blocks backed by transparent huge pages where the system offers them:
// the first touch of many megabytes then costs a few page faults instead of one per 4 KiB.

#include <cstddef>

namespace quelora::platform {

// The huge-page size that MapHuge rounds to (2 MiB).
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// A zero-filled, writable block of `bytes` (a multiple of kHugePageSize) aligned to
// kHugePageSize, or nullptr when the system refuses it.
void* MapHuge(std::size_t bytes);
// Releases a block from MapHuge with the same size.
void UnmapHuge(void* block, std::size_t bytes);

}  // namespace quelora::platform
