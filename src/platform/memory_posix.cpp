#include <sys/mman.h>

#include "platform/memory.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdint>

namespace quelora::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

void ReleaseFreeMemory() {
#ifdef __GLIBC__
  if (!kSanitized) ::malloc_trim(0);
#endif
}

void* MapHuge(std::size_t bytes) {
  if (bytes == 0 || bytes % kHugePageSize != 0) return nullptr;
  // Huge pages need aligned addresses: map one huge page more and trim both ends.
  const std::size_t span = bytes + kHugePageSize;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t tail = aligned + bytes;
  if (start + span > tail) ::munmap(reinterpret_cast<void*>(tail), start + span - tail);
  // Advice only: without transparent huge pages the block works page by page.
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void UnmapHuge(void* block, std::size_t bytes) {
  if (block != nullptr) ::munmap(block, bytes);
}

}  // namespace quelora::platform
