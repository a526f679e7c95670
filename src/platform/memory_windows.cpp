#include <windows.h>

#include <cstdint>

#include "platform/memory.hpp"

namespace quelora::platform {

// The C runtime gives freed memory back to the system itself.
void ReleaseFreeMemory() {}

// Committed memory, zero-filled and aligned to kHugePageSize. Large pages on Windows need a
// privilege that users do not have, so these are ordinary pages.
void* MapHuge(std::size_t bytes) {
  if (bytes == 0 || bytes % kHugePageSize != 0) return nullptr;
  // VirtualAlloc aligns to 64 KiB only: find an aligned address inside a larger reservation,
  // give that back and take the aligned part; another thread may take it meanwhile, so try a
  // few times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    void* probe = ::VirtualAlloc(nullptr, bytes + kHugePageSize, MEM_RESERVE, PAGE_NOACCESS);
    if (probe == nullptr) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(probe);
    const std::uintptr_t aligned = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
    ::VirtualFree(probe, 0, MEM_RELEASE);
    void* block = ::VirtualAlloc(reinterpret_cast<void*>(aligned), bytes, MEM_RESERVE | MEM_COMMIT,
                                 PAGE_READWRITE);
    if (block != nullptr) return block;
  }
  return nullptr;
}

void UnmapHuge(void* block, std::size_t /*bytes*/) {
  if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace quelora::platform
