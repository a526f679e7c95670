// Prints what the reader takes from an ELF file, for the cross-check against llvm-readelf
// and llvm-dwarfdump:
//   status ok | status error <message>   (then whatever was read before the failure)
//   func <start hex> <size> <name>        (sorted by start address)
//   line <address hex> <first> <last> <file>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "symbols/elf_reader.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <elf-file>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  quelora::symbols::ElfParseOption option{argv[1], "", "", 0};
  quelora::symbols::ElfSymbolData data;
  auto r = quelora::symbols::ReadSymbolData({bytes, false}, option, data);
  // What was read before a failure is printed too.
  if (r) {
    std::printf("status ok\n");
  } else {
    std::printf("status error %s\n", r.error().message().c_str());
  }
  for (const auto& f : data.functions) {
    std::printf("func %" PRIx64 " %" PRIu64 " %.*s\n", f.startAddress, f.size,
                static_cast<int>(f.name.size()), f.name.data());
  }
  for (const auto& e : data.lines.Entries()) {
    auto file = data.lines.FileName(e.file);
    std::printf("line %" PRIx64 " %u %u %.*s\n", static_cast<uint64_t>(e.address), e.startLineNo,
                e.endLineNo, static_cast<int>(file.size()), file.data());
  }
  return 0;
}
