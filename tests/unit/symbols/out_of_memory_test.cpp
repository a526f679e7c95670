// ConvertToFile when memory runs out: the conversion of that file fails with an error value;
// nothing escapes to the caller (a task-pool job, where an exception would end the process).
//
// This file replaces the global operator new for the whole test program. The replacement
// behaves like the standard one except on a thread that armed it, where every request from
// a size up fails with std::bad_alloc, as it would once the address space is used up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>

#include "symbols/convert.hpp"
#include "test_support.hpp"

namespace {

thread_local std::size_t t_fail_from = 0;  // 0: never fail

void* allocate(std::size_t n) {
  if (t_fail_from != 0 && n >= t_fail_from) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t al) {
  if (t_fail_from != 0 && n >= t_fail_from) throw std::bad_alloc();
  const auto a = static_cast<std::size_t>(al);
  if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

// An allocation that gives null where it would throw.
template <class Allocate>
void* orNull(Allocate allocate) noexcept {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
// The nothrow forms too (std::stable_sort's buffer uses them): left to AddressSanitizer, they
// allocate as operator new while the deletes here free with free, a mismatch it reports.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return orNull([&] { return allocate(n); });
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return orNull([&] { return allocate(n); });
}
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return orNull([&] { return allocateAligned(n, al); });
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return orNull([&] { return allocateAligned(n, al); });
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace quelora::symbols {
namespace {

namespace fs = std::filesystem;

TEST(ConvertToFile, RunningOutOfMemoryFailsTheFileOnly) {
  const std::string so = testing::fixture("x86_64-dwarf5.so");
  if (!fs::exists(so)) GTEST_SKIP() << "ELF fixture not built (needs clang-14 and lld): " << so;
  testing::TempDir dir;
  const ElfParseOption option{so, "arch", dir / "out.sym", 0};
  // Large requests fail (the line-table rows, LLVM's tables); the small ones of an error
  // message still succeed.
  Result<void> r;
  const std::string log = testing::captureLog([&] {
    struct Armed {
      Armed() { t_fail_from = 16 * 1024; }
      ~Armed() { t_fail_from = 0; }
    } armed;
    r = ConvertToFile(option);
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "out of memory reading " + so);
  EXPECT_EQ(testing::countLog(log, "ERR", "read elf file error, filePath: " + so), 1) << log;
  // And with memory back the same file converts.
  EXPECT_TRUE(ConvertToFile(option).has_value());
}

}  // namespace
}  // namespace quelora::symbols
