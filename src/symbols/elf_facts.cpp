#include "symbols/elf_facts.hpp"

#include <cstring>

#include "base/strings.hpp"
#include "llvm/BinaryFormat/ELF.h"
#include "llvm/DebugInfo/DWARF/DWARFContext.h"
#include "llvm/DebugInfo/DWARF/DWARFUnit.h"
#include "llvm/Object/ELFObjectFile.h"
#include "llvm/Object/ObjectFile.h"
#include "symbols/elf_reader.hpp"

namespace quelora::symbols {
namespace {

constexpr uint32_t kNoteGnuBuildId = 3;

uint32_t read32(const uint8_t* p, bool big_endian) {
  return big_endian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                    : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

size_t align4(size_t n) { return (n + 3) & ~size_t{3}; }

uint16_t dwarfVersionOf(const llvm::object::ObjectFile& file) {
  // Decompressing sections whose stated size is implausible would allocate it first.
  if (!CheckCompressedSections(file)) return 0;
  auto ctx = llvm::DWARFContext::create(
      file, llvm::DWARFContext::ProcessDebugRelocations::Ignore, nullptr, "",
      [](llvm::Error e) { llvm::consumeError(std::move(e)); },
      [](llvm::Error e) { llvm::consumeError(std::move(e)); });
  for (const auto& unit : ctx->compile_units()) return unit->getVersion();
  return 0;
}

bool isDebugInfo(llvm::StringRef name) { return name == ".debug_info" || name == ".zdebug_info"; }

}  // namespace

std::string NoLineInformationWarning(const std::string& path) {
  return "no line information in " + path +
         ": build it with debug information and without stripping";
}

bool HasDebugInfo(const llvm::object::ObjectFile& file) {
  for (const llvm::object::SectionRef& section : file.sections()) {
    auto name = section.getName();
    if (!name) {
      llvm::consumeError(name.takeError());
      continue;
    }
    if (isDebugInfo(*name)) return true;
  }
  return false;
}

std::string GnuBuildIdFromNotes(std::span<const uint8_t> notes, bool big_endian) {
  size_t at = 0;
  while (notes.size() - at >= 12) {
    const uint32_t namesz = read32(notes.data() + at, big_endian);
    const uint32_t descsz = read32(notes.data() + at + 4, big_endian);
    const uint32_t type = read32(notes.data() + at + 8, big_endian);
    const size_t name_at = at + 12;
    if (namesz > notes.size() - name_at) return "";
    const size_t desc_at = name_at + align4(namesz);
    if (desc_at > notes.size() || descsz > notes.size() - desc_at) return "";
    if (type == kNoteGnuBuildId && namesz == 4 &&
        std::memcmp(notes.data() + name_at, "GNU", 4) == 0) {
      std::string hex;
      for (size_t i = 0; i < descsz; ++i) {
        base::AppendHexByte(hex, notes[desc_at + i]);
      }
      return hex;
    }
    at = desc_at + align4(descsz);
  }
  return "";
}

ElfFacts ReadElfFacts(const llvm::object::ObjectFile& file) {
  ElfFacts facts;
  facts.stripped = true;
  bool has_debug_info = false;
  const bool big_endian = !file.isLittleEndian();
  for (const llvm::object::SectionRef& section : file.sections()) {
    const llvm::object::ELFSectionRef elf(section);
    auto name = section.getName();
    if (!name) {
      llvm::consumeError(name.takeError());
      continue;
    }
    if (elf.getType() == llvm::ELF::SHT_SYMTAB) facts.stripped = false;
    if ((elf.getFlags() & llvm::ELF::SHF_COMPRESSED) != 0 || name->startswith(".zdebug")) {
      facts.compressed.push_back(name->str());
    }
    if (isDebugInfo(*name)) has_debug_info = true;
    if (elf.getType() == llvm::ELF::SHT_NOTE && facts.gnuBuildId.empty()) {
      if (auto contents = section.getContents(); contents) {
        facts.gnuBuildId = GnuBuildIdFromNotes(
            {reinterpret_cast<const uint8_t*>(contents->data()), contents->size()}, big_endian);
      } else {
        llvm::consumeError(contents.takeError());
      }
    }
  }
  if (has_debug_info) facts.dwarfVersion = dwarfVersionOf(file);
  return facts;
}

}  // namespace quelora::symbols
