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

// Hands the C library's free memory back to the system (glibc keeps freed blocks in its
// arenas). Does nothing elsewhere, and under a sanitizer, whose allocator replaces glibc's:
// there glibc's arenas were never set up, and trimming them from two threads at once crashes.
void ReleaseFreeMemory();

}  // namespace quelora::platform
