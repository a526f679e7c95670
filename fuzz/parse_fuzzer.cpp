// libFuzzer target: arbitrary bytes through the ELF/DWARF reader and the symbol-file walk.
// Every input must end in a result or an error value: no crash, no abort, no leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "symbols/elf_reader.hpp"
#include "symbols/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelora::symbols;
  // A heap copy: aligned like a mapping would be for the ELF headers.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const ElfParseOption option{"fuzz.so", "x86_64", "", 0};
  ElfSymbolData symbols;
  if (!ReadSymbolData(ElfBytes{bytes, false}, option, symbols)) return 0;
  // Every piece formatted and its size checked, the bytes dropped.
  struct Discard final : SymbolSink {
    quelora::Result<void> Begin(uint64_t) override { return {}; }
    quelora::Result<void> Write(std::string_view, uint32_t) override { return {}; }
  } sink;
  (void)WriteSymbols(option, symbols, sink);
  return 0;
}
