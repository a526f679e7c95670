#include <algorithm>
#include <bit>
#include <cassert>
#include <new>

#include "platform/memory.hpp"
#include "symbols/symbol_data.hpp"

namespace quelora::symbols {
namespace {

constexpr size_t kHugePage = platform::kHugePageSize;

size_t mappedLength(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

constexpr uint32_t kDead = UINT32_MAX;

// Merges every row into the first row of its address, in program order, through an open-
// addressing table of row indexes; the absorbed rows are marked dead. Addresses are then
// distinct, so an in-place sort needs no stability and no second copy of the rows.
template <class Rows>
void mergeByAddress(Rows& rows, void (*merge)(LineInfo&, const LineInfo&)) {
  const size_t cap = std::bit_ceil(std::max<size_t>(16, rows.size() + rows.size() / 2));
  const int shift = 64 - std::countr_zero(cap);
  std::vector<uint32_t> slots(cap, kDead);
  for (size_t i = 0; i < rows.size(); ++i) {
    const uint64_t a = rows[i].address;
    size_t h = static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) >> shift);
    while (true) {
      uint32_t j = slots[h];
      if (j == kDead) {
        slots[h] = static_cast<uint32_t>(i);
        break;
      }
      if (rows[j].address == a) {
        merge(rows[j], rows[i]);
        rows[i].file = kDead;
        break;
      }
      h = (h + 1) & (cap - 1);
    }
  }
  std::erase_if(rows, [](const LineInfo& r) { return r.file == kDead; });
}

}  // namespace

template <class T>
T* HugePageAllocator<T>::allocate(size_t n) {
  const size_t bytes = n * sizeof(T);
  if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
  void* p = platform::MapHuge(mappedLength(bytes));
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<T*>(p);
}

template <class T>
void HugePageAllocator<T>::deallocate(T* p, size_t n) {
  const size_t bytes = n * sizeof(T);
  if (bytes < kHugePage) {
    ::operator delete(p);
  } else {
    platform::UnmapHuge(p, mappedLength(bytes));
  }
}

template struct HugePageAllocator<LineInfo>;
template struct HugePageAllocator<FuncInfo>;

uint32_t LineTable::InternFile(std::string_view name) {
  auto it = ids_.find(name);
  if (it != ids_.end()) return it->second;
  const auto id = static_cast<uint32_t>(names_.size());
  names_.emplace_back(name);
  ids_.emplace(names_.back(), id);
  return id;
}

void LineTable::append(const LineTable& part) {
  std::vector<uint32_t> ids(part.names_.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = InternFile(part.names_[i]);
  for (const LineInfo& r : part.rows_) {
    rows_.push_back(LineInfo{r.address, ids[r.file], r.startLineNo, r.endLineNo});
  }
  if (!part.rows_.empty()) folded_ = false;
}

void LineTable::clear() {
  rows_.clear();
  names_.clear();
  ids_.clear();
  folded_ = true;
}

void LineTable::Fold() {
  if (folded_) return;
  folded_ = true;
  auto by_address = [](const LineInfo& a, const LineInfo& b) { return a.address < b.address; };
  if (!std::is_sorted(rows_.begin(), rows_.end(), by_address)) {
    mergeByAddress(rows_, &LineTable::MergeInto);
    std::sort(rows_.begin(), rows_.end(), by_address);
    return;
  }
  // In address order already: the rows of one address are neighbours in program order.
  size_t w = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (w > 0 && rows_[w - 1].address == rows_[i].address) {
      MergeInto(rows_[w - 1], rows_[i]);
    } else {
      rows_[w++] = rows_[i];
    }
  }
  rows_.resize(w);
}

std::span<const LineInfo> LineTable::Entries() const {
  assert(folded_);
  return rows_;
}

const LineInfo* LineTable::find(uint64_t address) const {
  auto all = Entries();
  auto it = std::lower_bound(all.begin(), all.end(), address,
                             [](const LineInfo& e, uint64_t a) { return e.address < a; });
  return (it != all.end() && it->address == address) ? &*it : nullptr;
}

}  // namespace quelora::symbols
