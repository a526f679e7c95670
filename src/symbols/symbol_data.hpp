#pragma once
// What is read from one ELF file and handed to the symbol-file writer: the header values,
// the build id, the function symbols sorted by start address and the merged line table.

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "symbols/demangle.hpp"

namespace quelora::symbols {

// One kept function symbol. The names are views: `name` into the ELF file's string table
// (or any storage that outlives the writer), `demangledName` into the same or into
// ElfSymbolData::displayNames.
struct FuncInfo {
  uint64_t startAddress = 0;
  uint64_t endAddress = 0;  // startAddress + size, modulo 2^64
  std::string_view name;
  std::string_view demangledName;
  uint64_t size = 0;
};

// What the line table says about one address. `file` indexes LineTable::FileName.
// Packed to 20 bytes: a large object has millions of these.
struct __attribute__((packed, aligned(4))) LineInfo {
  uint64_t address;
  uint32_t file;
  uint32_t startLineNo;
  uint32_t endLineNo;
};

// Allocator for the line rows and the function records: large blocks are mapped with
// transparent huge pages where the system offers them, which makes the first touch of millions
// of records several times cheaper than page by page.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t n);
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

// The line table of a whole file: one entry per distinct address. Rows are appended in
// program order (units in file order, each unit's rows as its line program yields them);
// fold() then merges the rows of one address in that order (the same file widens the line
// range, another file replaces the entry). Reading is for a folded table only, so the const
// readers change nothing and may run on several threads.
class LineTable {
 public:
  // The id of a file name; equal names share one id.
  uint32_t InternFile(std::string_view name);
  std::string_view FileName(uint32_t id) const { return names_[id]; }

  void AddRow(uint64_t address, uint32_t file, uint32_t line) {
    rows_.push_back(LineInfo{address, file, line, line});
    folded_ = false;
  }
  // Capacity for `rows` rows; reserved address space costs no memory until it is used.
  void reserve(size_t rows) { rows_.reserve(rows); }
  void merge(uint64_t address, std::string_view file, uint32_t line) {
    AddRow(address, InternFile(file), line);
  }

  // Adds the rows of `part` (not folded) after this table's, with their file names.
  void append(const LineTable& part);
  // Empties the table, keeping its storage for reuse.
  void clear();

  // Merges the rows added since the last fold; the table is folded afterwards. More rows may
  // still be added (they come after the folded ones in program order) and folded again.
  void Fold();
  bool Folded() const { return folded_; }

  // The merged entries in ascending address order. The table must be folded.
  std::span<const LineInfo> Entries() const;
  // Entry for `address`, or nullptr. The table must be folded.
  const LineInfo* find(uint64_t address) const;

 private:
  // Merges `later` (a row or a merged entry that comes after `into` in program order).
  static void MergeInto(LineInfo& into, const LineInfo& later) {
    if (into.file == later.file) {
      if (later.startLineNo < into.startLineNo) into.startLineNo = later.startLineNo;
      if (later.endLineNo > into.endLineNo) into.endLineNo = later.endLineNo;
    } else {
      into = later;
    }
  }

  std::vector<LineInfo, HugePageAllocator<LineInfo>> rows_;
  bool folded_ = true;
  std::deque<std::string> names_;
  std::unordered_map<std::string_view, uint32_t> ids_;
};

// ELF header class values.
// The function records of an object, in huge pages as its line rows.
using FunctionList = std::vector<FuncInfo, HugePageAllocator<FuncInfo>>;

inline constexpr uint8_t kElfClass32 = 1;
inline constexpr uint8_t kElfClass64 = 2;

struct ElfSymbolData {
  uint8_t elfClass = 0;    // kElfClass32 or kElfClass64
  uint16_t fileType = 0;   // e_type
  std::string buildId;     // lower-case hex, possibly empty
  FunctionList functions;  // sorted by startAddress
  LineTable lines;
  NameStore displayNames;  // display names that differ from the stored ones
};

}  // namespace quelora::symbols
