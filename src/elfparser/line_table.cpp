#include <algorithm>
#include <array>
#include <cstring>

#include "elfparser/symbol_data.hpp"

namespace quelora::elfparser {
namespace {

// Stable LSD radix sort by address, one byte per pass; passes in which every address has
// the same byte are skipped. Rows of one address keep their program order, which the merge
// rule depends on.
void radixSortByAddress(std::vector<LineInfo>& rows) {
  const size_t n = rows.size();
  std::array<std::array<size_t, 256>, 8> counts{};
  for (const LineInfo& r : rows) {
    uint64_t a = r.address;
    for (int b = 0; b < 8; ++b) ++counts[b][(a >> (8 * b)) & 0xff];
  }
  std::vector<LineInfo> buffer(n);
  LineInfo* src = rows.data();
  LineInfo* dst = buffer.data();
  for (int b = 0; b < 8; ++b) {
    auto& c = counts[b];
    if (std::any_of(c.begin(), c.end(), [n](size_t v) { return v == n; })) continue;
    size_t pos = 0;
    for (size_t& v : c) {
      size_t k = v;
      v = pos;
      pos += k;
    }
    for (size_t i = 0; i < n; ++i) {
      const LineInfo& r = src[i];
      dst[c[(r.address >> (8 * b)) & 0xff]++] = r;
    }
    std::swap(src, dst);
  }
  if (src != rows.data()) std::memcpy(rows.data(), src, n * sizeof(LineInfo));
}

}  // namespace

uint32_t LineTable::internFile(std::string_view name) {
  auto it = ids_.find(name);
  if (it != ids_.end()) return it->second;
  const auto id = static_cast<uint32_t>(names_.size());
  names_.emplace_back(name);
  ids_.emplace(names_.back(), id);
  return id;
}

void LineTable::fold() const {
  if (folded_) return;
  folded_ = true;
  auto by_address = [](const LineInfo& a, const LineInfo& b) { return a.address < b.address; };
  if (!std::is_sorted(rows_.begin(), rows_.end(), by_address)) radixSortByAddress(rows_);
  size_t w = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const LineInfo r = rows_[i];
    if (w > 0 && rows_[w - 1].address == r.address) {
      LineInfo& e = rows_[w - 1];
      if (e.file == r.file) {
        e.startLineNo = std::min(e.startLineNo, r.startLineNo);
        e.endLineNo = std::max(e.endLineNo, r.endLineNo);
      } else {
        e = r;
      }
      continue;
    }
    rows_[w++] = r;
  }
  rows_.resize(w);
}

std::span<const LineInfo> LineTable::entries() const {
  fold();
  return rows_;
}

const LineInfo* LineTable::find(uint64_t address) const {
  auto all = entries();
  auto it = std::lower_bound(all.begin(), all.end(), address,
                             [](const LineInfo& e, uint64_t a) { return e.address < a; });
  return (it != all.end() && it->address == address) ? &*it : nullptr;
}

}  // namespace quelora::elfparser
