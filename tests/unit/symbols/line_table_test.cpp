#include <gtest/gtest.h>

#include <map>
#include <random>

#include "symbols/symbol_data.hpp"

namespace quelora::symbols {
namespace {

struct Entry {
  std::string file;
  uint32_t first;
  uint32_t last;
  bool operator==(const Entry&) const = default;
};

std::map<uint64_t, Entry> asMap(LineTable& t) {
  t.Fold();
  std::map<uint64_t, Entry> m;
  for (const LineInfo& e : t.Entries())
    m[e.address] = {std::string(t.FileName(e.file)), e.startLineNo, e.endLineNo};
  return m;
}

TEST(LineTable, MergeRule) {
  LineTable t;
  t.merge(0x10, "/a.c", 12);
  t.merge(0x10, "/a.c", 9);
  EXPECT_EQ(asMap(t).at(0x10), (Entry{"/a.c", 9, 12}));
  t.merge(0x10, "/b.c", 30);  // another file: replaces, earlier rows forgotten
  EXPECT_EQ(asMap(t).at(0x10), (Entry{"/b.c", 30, 30}));
  t.merge(0x10, "/a.c", 5);
  t.merge(0x10, "/a.c", 7);
  EXPECT_EQ(asMap(t).at(0x10), (Entry{"/a.c", 5, 7}));
  EXPECT_EQ(t.Entries().size(), 1u);
}

// The table must equal a plain map merged row by row in program order, whatever the order
// of the addresses (sorted input, unsorted input, rows added after a first read).
TEST(LineTable, EqualsRowByRowMapMerge) {
  std::mt19937_64 rng(42);
  const char* files[] = {"/a.c", "/b.c", "/c.h"};
  for (int round = 0; round < 20; ++round) {
    LineTable t;
    std::map<uint64_t, Entry> want;
    const bool sorted = round % 2 == 0;
    const bool high = round % 4 == 1;  // addresses with high bytes, like discarded code at -1
    uint64_t addr = 0x1000;
    for (int i = 0; i < 5000; ++i) {
      if (sorted) {
        addr += rng() % 3;
      } else {
        addr = (high && i % 7 == 0) ? ~uint64_t{0} - rng() % 4 : 0x1000 + rng() % 400;
      }
      const char* f = files[rng() % 3];
      uint32_t line = static_cast<uint32_t>(rng() % 50);
      t.merge(addr, f, line);
      auto it = want.find(addr);
      if (it == want.end() || it->second.file != f) {
        want[addr] = {f, line, line};
      } else {
        it->second.first = std::min(it->second.first, line);
        it->second.last = std::max(it->second.last, line);
      }
      if (i == 2500) {
        EXPECT_EQ(asMap(t), want);  // reading midway must not change the outcome
      }
    }
    auto got = asMap(t);
    EXPECT_EQ(got.size(), want.size()) << "round " << round;
    for (const auto& [address, entry] : want) {
      auto it = got.find(address);
      ASSERT_NE(it, got.end()) << "round " << round << " address " << address;
      EXPECT_EQ(it->second.file, entry.file) << "round " << round << " address " << address;
      EXPECT_EQ(it->second.first, entry.first) << "round " << round << " address " << address;
      EXPECT_EQ(it->second.last, entry.last) << "round " << round << " address " << address;
    }
    auto entries = t.Entries();
    for (size_t i = 1; i < entries.size(); ++i)
      EXPECT_LT(entries[i - 1].address, entries[i].address);
  }
}

TEST(LineTable, TablesPastTheHugePageSizeKeepEveryRow) {
  // 200,000 rows of 20 bytes: the row storage grows through the huge-page blocks.
  constexpr uint32_t kRows = 200'000;
  LineTable t;
  for (uint32_t i = 0; i < kRows; ++i)
    t.merge(0x1000 + 2 * uint64_t{i}, i % 2 ? "/a.c" : "/b.c", i);
  t.merge(0x1000, "/b.c", 7);  // out of order: the folding merge runs over the large block
  EXPECT_FALSE(t.Folded());
  t.Fold();
  auto entries = t.Entries();
  ASSERT_EQ(entries.size(), kRows);
  EXPECT_EQ(entries.front().address, 0x1000u);
  EXPECT_EQ(entries.front().endLineNo, 7u);
  EXPECT_EQ(entries.back().address, 0x1000 + 2 * uint64_t{kRows - 1});
  const LineInfo* mid = t.find(0x1000 + 2 * 123'457);
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(t.FileName(mid->file), "/a.c");
  EXPECT_EQ(mid->startLineNo, 123'457u);
}

TEST(LineTable, InternsFileNames) {
  LineTable t;
  uint32_t a = t.InternFile("/x/a.c");
  EXPECT_EQ(t.InternFile("/x/a.c"), a);
  EXPECT_NE(t.InternFile("/x/b.c"), a);
  EXPECT_EQ(t.FileName(a), "/x/a.c");
  EXPECT_EQ(t.find(0x10), nullptr);
}

}  // namespace
}  // namespace quelora::symbols
