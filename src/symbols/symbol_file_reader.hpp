#pragma once
// Reading a symbol file (.symbol) back: its header lines and its address-range records, and
// asking it about addresses, so that a question gets the answer the service would give.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace quelora::symbols {

// One record line: [start, end), the stored and the display name, and the source position
// (file "??" and lines 0 for a range without line information).
struct SymbolFileRecord {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string name;
  std::string displayName;  // the name itself when the record has no fifth field
  std::string file;
  int64_t startLine = 0;
  int64_t endLine = 0;
};

struct SymbolFile {
  std::vector<std::pair<std::string, std::string>> header;  // "Key: value" lines, in order
  std::vector<SymbolFileRecord> records;                    // in file order
};

// Parses the text of a symbol file. An empty text is an error ("the file is empty"), as is a
// line that is neither a header line (before the first record) nor a record of four or five
// tab-separated fields (naming its line number).
Result<SymbolFile> ReadSymbolFile(std::string_view text);

struct AddressAnswer {
  uint64_t address = 0;
  bool found = false;    // false: the address lies outside every function
  std::string function;  // display name
  std::string name;      // stored name
  uint64_t functionStart = 0;
  uint64_t offset = 0;  // address - functionStart
  std::string file;     // "??" without line information
  int64_t startLine = 0;
  int64_t endLine = 0;  // differs from startLine when rows of several lines share the address
};

// Looks `address` up in the records. The function starts where the run of adjacent records
// with its name starts.
AddressAnswer LookUpAddress(const SymbolFile& file, uint64_t address);

// "0x1f", "1F": a hexadecimal address, "0x" optional.
std::optional<uint64_t> ParseAddress(std::string_view text);

// "0x1f": an address or offset as the `symbols` command and error texts show it, which
// ParseAddress reads back.
std::string Hex(uint64_t value);

}  // namespace quelora::symbols
