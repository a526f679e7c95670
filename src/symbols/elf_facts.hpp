#pragma once
// What a crash needs of a shared object, beyond the symbol file's contents: the build id as
// `readelf -n` prints it, the DWARF version, whether the static symbol table survived
// stripping, and which debug sections are compressed.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace llvm::object {
class ObjectFile;
}

namespace quelora::symbols {

// The payload of a conversion's error when the object holds no line information (built
// without debug information, or stripped): no symbol file can be made from it, and a crash in
// it stays unreadable.
struct NoLineInformation {};

// The warning a conversion logs for such an object.
std::string NoLineInformationWarning(const std::string& path);

// Whether the object has a .debug_info section (compressed or not).
bool HasDebugInfo(const llvm::object::ObjectFile& file);

struct ElfFacts {
  std::string gnuBuildId;               // the whole NT_GNU_BUILD_ID descriptor in hex; "" for none
  uint16_t dwarfVersion = 0;            // of the first compile unit; 0 without DWARF
  bool stripped = false;                // no static symbol table (SHT_SYMTAB)
  std::vector<std::string> compressed;  // sections compressed (SHF_COMPRESSED or .zdebug*)
};

// Reads the facts of an ELF object already checked to be readable.
ElfFacts ReadElfFacts(const llvm::object::ObjectFile& file);

// The descriptor of the first GNU build-id note ("GNU" owner, type 3) in the bytes of a note
// section, in lower-case hex; "" when there is none. `big_endian` is the object's byte order.
std::string GnuBuildIdFromNotes(std::span<const uint8_t> notes, bool big_endian);

}  // namespace quelora::symbols
