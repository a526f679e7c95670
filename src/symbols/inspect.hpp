#pragma once
// What a shared object holds for its symbol file, without writing one: the header values,
// the build id and the number of functions and line-table entries a conversion would use.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "symbols/elf_facts.hpp"

namespace quelora::symbols {

struct ElfSummary {
  uint8_t elfClass = 0;    // 1: ELFCLASS32, 2: ELFCLASS64
  uint16_t machine = 0;    // e_machine
  std::string buildId;     // lower-case hex; empty without a (long enough) build-id note
  uint64_t functions = 0;  // defined function symbols of the static symbol table
  uint64_t lines = 0;      // line-table entries: one per distinct address
  ElfFacts facts;          // the build id as readelf prints it, DWARF version, stripping
  bool HasLines() const { return lines > 0; }
};

// Reads the ELF file at `path`. A file that is not ELF or is truncated is an error naming
// it; a missing build id, symbol table or DWARF information only leaves its part empty.
Result<ElfSummary> Inspect(const std::string& path);

// Which build of which machine an object is, read from its header and notes alone (no symbol
// table, no DWARF): what a crash's frames are matched against.
struct ObjectIdentity {
  uint8_t elfClass = 0;
  uint16_t machine = 0;
  std::string gnuBuildId;  // the whole build id as readelf -n prints it; "" for none
  std::string buildId;     // the symbol file's key (its last 16 bytes); "" when shorter
};

// Reads the identity of the ELF file at `path`, a regular file (anything else is refused
// without waiting on it). "<path>: not an ELF file" for other files.
Result<ObjectIdentity> Identify(const std::string& path);

// "ELFCLASS32" or "ELFCLASS64" (empty for another value).
std::string_view ElfClassName(uint8_t elf_class);
// "x86-64", "AArch64", "ARM", or "EM_<n>" for other machines.
std::string MachineName(uint16_t machine);
// The architecture folder name a collection gives this machine's objects ("x86_64",
// "arm64-v8a", "armeabi-v7a"); empty for other machines.
std::string_view ArchForMachine(uint16_t machine);

// Writes the symbol file of the object at `path` into `dir`, named by SymbolFileNameFor,
// through Convert, the conversion a collection runs, so that the file is the one a bundle
// holds for the same path and architecture. `arch` names the architecture in the header;
// empty, it follows `machine` (ArchForMachine). The file appears only when whole: a write that
// fails leaves none ("write <file>: <reason>"). Gives the file's path, or why none was written.
Result<std::string> WriteSymbolFileInto(const std::string& dir, const std::string& path,
                                        std::string arch, uint16_t machine);

// The name of the symbol file made for an object: its base name without a final ".so", then
// ".symbol" ("libmath.so" gives "libmath.symbol").
std::string SymbolFileNameFor(std::string_view object_path);

}  // namespace quelora::symbols
