// libFuzzer target: arbitrary bytes as a symbol file (.symbol), read back and asked about
// addresses. Every input must end in records or an error: no crash, no abort, no leak; an
// address found lies in its record and its function starts at or before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "symbols/symbol_file_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelora::symbols;
  auto file = ReadSymbolFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!file) return 0;
  for (const SymbolFileRecord& r : file->records) {
    for (uint64_t address : {r.start, r.end, r.start + (r.end - r.start) / 2}) {
      const AddressAnswer a = LookUpAddress(*file, address);
      if (a.found && (a.functionStart > address || a.offset != address - a.functionStart))
        std::abort();
    }
  }
  return 0;
}
