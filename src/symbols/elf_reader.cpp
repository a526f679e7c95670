#include "symbols/elf_reader.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>

#include "base/strings.hpp"
#include "llvm/Object/ELFObjectFile.h"
#include "llvm/Object/ObjectFile.h"
#include "llvm/Support/MemoryBuffer.h"
#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "platform/memory.hpp"
#include "symbols/demangle.hpp"
#include "symbols/demangler.hpp"
#include "symbols/elf_facts.hpp"
#include "util/task_pool.hpp"

namespace quelora::symbols {

Error FromLlvm(llvm::Error e) { return Error(llvm::toString(std::move(e))); }

namespace {

using llvm::object::ELFFile;
using llvm::object::ObjectFile;

// Calls f(elfFile) with the ELFFile of whichever class and byte order `obj` has.
template <class F>
auto withElfFile(const ObjectFile& obj, F&& f)
    -> decltype(f(std::declval<const ELFFile<llvm::object::ELF64LE>&>())) {
  using namespace llvm::object;
  if (const auto* o = llvm::dyn_cast<ELF32LEObjectFile>(&obj)) return f(o->getELFFile());
  if (const auto* o = llvm::dyn_cast<ELF32BEObjectFile>(&obj)) return f(o->getELFFile());
  if (const auto* o = llvm::dyn_cast<ELF64LEObjectFile>(&obj)) return f(o->getELFFile());
  return f(llvm::cast<ELF64BEObjectFile>(&obj)->getELFFile());
}

template <class T>
struct ElfTypeOf;
template <class E>
struct ElfTypeOf<ELFFile<E>> {
  using type = E;
};

// Calls visit(section, name) for each section, in order, whose name can be read (a section
// with an unreadable name is passed over) until it fails or returns true. True when a call
// returned true.
template <class Elf, class Visit>
Result<bool> visitNamedSections(const Elf& ef, Visit&& visit) {
  auto sections = ef.sections();
  if (!sections) return Fail(FromLlvm(sections.takeError()));
  for (const auto& sec : *sections) {
    auto name = ef.getSectionName(sec);
    if (!name) {
      llvm::consumeError(name.takeError());
      continue;
    }
    Result<bool> done = visit(sec, *name);
    if (!done || *done) return done;
  }
  return false;
}

// A name from a string table: empty when the offset is out of range or unterminated.
std::string_view tableString(llvm::StringRef table, uint64_t offset) {
  if (offset >= table.size()) return {};
  const char* start = table.data() + offset;
  const void* nul = std::memchr(start, 0, table.size() - offset);
  if (nul == nullptr) return {};
  return std::string_view(start, static_cast<const char*>(nul) - start);
}

Result<std::unique_ptr<ObjectFile>> openElf(std::string_view bytes, const std::string& path) {
  if (bytes.size() < 16 || std::memcmp(bytes.data(),
                                       "\x7f"
                                       "ELF",
                                       4) != 0) {
    return Fail(bytes.size() < 4 ? "unexpected end of file" : "bad magic number");
  }
  llvm::MemoryBufferRef ref(llvm::StringRef(bytes.data(), bytes.size()), path);
  auto obj = ObjectFile::createELFObjectFile(ref, /*InitContent=*/true);
  if (!obj) return Fail(FromLlvm(obj.takeError()));
  // Every section must have a readable name, as a well-formed section table does.
  auto check = withElfFile(**obj, [](const auto& ef) -> Result<void> {
    auto sections = ef.sections();
    if (!sections) return Fail(FromLlvm(sections.takeError()));
    for (const auto& sec : *sections) {
      auto name = ef.getSectionName(sec);
      if (!name) return Fail(FromLlvm(name.takeError()));
    }
    return {};
  });
  if (!check) return Fail(check.error());
  return std::move(*obj);
}

// Finds the first SHT_SYMTAB section and its string table; gives the step that appends one
// FuncInfo per defined function symbol of it, which cannot fail and may run on another thread.
Result<std::function<void()>> functionReader(const ObjectFile& obj, ElfBytes elf,
                                             ElfSymbolData& data) {
  return withElfFile(obj, [&](const auto& ef) -> Result<std::function<void()>> {
    auto sections = ef.sections();
    if (!sections) return Fail(FromLlvm(sections.takeError()));
    const auto* symtab =
        static_cast<const typename std::remove_reference_t<decltype(ef)>::Elf_Shdr*>(nullptr);
    for (const auto& sec : *sections) {
      if (sec.sh_type == llvm::ELF::SHT_SYMTAB) {
        symtab = &sec;
        break;
      }
    }
    if (symtab == nullptr || symtab->sh_size == 0) return Fail("no symbol section");
    auto symbols = ef.symbols(symtab);
    if (!symbols) return Fail(FromLlvm(symbols.takeError()));
    auto strtab = ef.getStringTableForSymtab(*symtab, *sections);
    if (!strtab) return Fail(FromLlvm(strtab.takeError()));

    return std::function<void()>([symbols = *symbols, strtab = *strtab, elf, &data] {
      data.functions.reserve(symbols.size());
      for (size_t i = 1; i < symbols.size(); ++i) {
        const auto& sym = symbols[i];
        if (sym.getType() != llvm::ELF::STT_FUNC || sym.st_shndx == llvm::ELF::SHN_UNDEF) continue;
        FuncInfo f;
        f.startAddress = sym.st_value;
        f.size = sym.st_size;
        f.endAddress = f.startAddress + f.size;
        f.name = tableString(strtab, sym.st_name);
        data.functions.push_back(f);
      }
      ReleasePages(elf, reinterpret_cast<const char*>(symbols.data()),
                   symbols.size() * sizeof(symbols[0]));
    });
  });
}

// The function symbols in address order and their display names, made beside the line table.
// Start reads and sorts them and, for a demangler that works in this process, queues its
// pieces on the group that Start runs in, where the thread that waits for the group runs them
// too; Finish, once that group is done, keeps the names.
class FunctionNames {
 public:
  FunctionNames(const ElfParseOption& option, ElfSymbolData& data) : option_(option), data_(data) {}

  void Start(const std::function<void()>& read, util::TaskGroup& group) {
    read();
    std::stable_sort(
        data_.functions.begin(), data_.functions.end(),
        [](const FuncInfo& a, const FuncInfo& b) { return a.startAddress < b.startAddress; });
    // The name table of the conversion, held as views: a table is built only for a demangler
    // that runs as a separate program, at once, here.
    shown_.reserve(data_.functions.size());
    for (const FuncInfo& f : data_.functions) shown_.push_back(f.name);
    if (!CurrentProvider()->InProcess()) {
      DemangleViews(shown_, option_.DemangleBatchSize, shown_, data_.displayNames);
      // Its name table is gone: give the memory back while the line table grows.
      platform::ReleaseFreeMemory();
      return;
    }
    job_.emplace(shown_, option_.DemangleBatchSize, shown_, data_.displayNames);
    for (size_t i = 0; i < job_->Pieces(); ++i) group.Run([this, i] { job_->RunPiece(i); });
  }

  void Finish() {
    if (job_) job_->Finish();
    for (size_t i = 0; i < shown_.size(); ++i) data_.functions[i].demangledName = shown_[i];
    shown_ = {};
    // What the name handling used is free now; give it back before the symbol file is written.
    platform::ReleaseFreeMemory();
  }

 private:
  const ElfParseOption& option_;
  ElfSymbolData& data_;
  std::vector<std::string_view> shown_;  // the stored names, replaced by the display names
  std::optional<DemangleJob> job_;
};

}  // namespace

void ReleasePages(ElfBytes elf, const char* p, size_t n) {
  if (!elf.fileMapping || n == 0) return;
  const auto begin = reinterpret_cast<uintptr_t>(p);
  const auto lo = reinterpret_cast<uintptr_t>(elf.bytes.data());
  if (begin < lo || begin - lo > elf.bytes.size() || n > elf.bytes.size() - (begin - lo)) return;
  platform::DiscardMappedPages(p, n);
}

Result<void> CheckRelocations(const ObjectFile& file) {
  if (!file.isRelocatableObject()) return {};
  return withElfFile(file, [&](const auto& ef) -> Result<void> {
    auto sections = ef.sections();
    if (!sections) return Fail(FromLlvm(sections.takeError()));
    for (const auto& sec : *sections) {
      if (sec.sh_type != llvm::ELF::SHT_REL && sec.sh_type != llvm::ELF::SHT_RELA) continue;
      auto symtab = ef.getSection(sec.sh_link);
      if (!symtab) return Fail(FromLlvm(symtab.takeError()));
      auto symbols = ef.symbols(*symtab);
      if (!symbols) return Fail(FromLlvm(symbols.takeError()));
      const size_t count = symbols->size();
      // The entries and their symbols as LLVM reads them while relocating, where a bad one
      // ends the process instead of giving an error.
      auto check = [&](auto entries) -> Result<void> {
        if (!entries) return Fail(FromLlvm(entries.takeError()));
        for (const auto& e : *entries) {
          const uint32_t index = e.getSymbol(ef.isMips64EL());
          if (index >= std::max<size_t>(count, 1)) {
            return Fail("relocation names symbol " + std::to_string(index) + " of " +
                        std::to_string(count));
          }
          // A section symbol is named by its section's header, which must be one of the table
          // (LLVM reads the header past the table for a section symbol of no section).
          if (index == 0) continue;
          const auto& sym = (*symbols)[index];
          const bool in_table =
              sym.st_shndx != llvm::ELF::SHN_UNDEF && sym.st_shndx < sections->size();
          if (sym.getType() == llvm::ELF::STT_SECTION && !in_table) {
            return Fail("relocation names section symbol " + std::to_string(index) +
                        " of section " + std::to_string(sym.st_shndx) + " of " +
                        std::to_string(sections->size()));
          }
        }
        return {};
      };
      if (auto r = sec.sh_type == llvm::ELF::SHT_RELA ? check(ef.relas(sec)) : check(ef.rels(sec));
          !r) {
        return r;
      }
    }
    return {};
  });
}

Result<void> CheckCompressedSections(const ObjectFile& file) {
  return withElfFile(file, [&](const auto& ef) -> Result<void> {
    using Chdr = typename ElfTypeOf<std::remove_cvref_t<decltype(ef)>>::type::Chdr;
    auto checked =
        visitNamedSections(ef, [&](const auto& sec, llvm::StringRef name) -> Result<bool> {
          const bool gnu = name.startswith(".zdebug");
          if (!gnu && !(sec.sh_flags & llvm::ELF::SHF_COMPRESSED)) return false;
          auto contents = ef.getSectionContents(sec);
          if (!contents) return Fail(FromLlvm(contents.takeError()));
          uint64_t size = 0;
          if (gnu) {
            // "ZLIB" and the size as a big-endian 64-bit number.
            if (contents->size() < 12 || std::memcmp(contents->data(), "ZLIB", 4) != 0)
              return false;
            for (int i = 4; i < 12; ++i) size = (size << 8) | (*contents)[i];
          } else {
            if (contents->size() < sizeof(Chdr)) return false;
            Chdr header;
            std::memcpy(&header, contents->data(), sizeof header);
            size = header.ch_size;
          }
          // zlib cannot expand data by much more than a thousand times.
          const uint64_t bound = uint64_t{contents->size()} * 1100 + (1u << 16);
          if (size > bound) {
            return Fail("compressed section " + name.str() + " claims " + std::to_string(size) +
                        " bytes, more than its data can hold");
          }
          return false;
        });
    if (!checked) return Fail(checked.error());
    return {};
  });
}

std::string BuildIdFromNote(std::span<const uint8_t> contents) {
  if (contents.size() < 16) return {};
  std::string hex;
  hex.reserve(32);
  for (uint8_t b : contents.subspan(contents.size() - 16)) base::AppendHexByte(hex, b);
  return hex;
}

Result<void> loadBuildId(const ObjectFile& file, ElfSymbolData& data) {
  return withElfFile(file, [&](const auto& ef) -> Result<void> {
    auto found = visitNamedSections(ef, [&](const auto& sec, llvm::StringRef name) -> Result<bool> {
      if (name != ".note.gnu.build-id") return false;
      auto contents = ef.getSectionContents(sec);
      if (!contents) {
        Error cause = FromLlvm(contents.takeError());
        return Fail(Error::Wrap("read buildId section failed, error:: " + cause.message(), cause));
      }
      data.buildId = BuildIdFromNote(std::span<const uint8_t>(contents->data(), contents->size()));
      return true;
    });
    if (!found) return Fail(found.error());
    if (!*found) return Fail("no buildId section");
    return {};
  });
}

Result<void> ReadSymbolData(ElfBytes elf, const ElfParseOption& option, ElfSymbolData& data,
                            uint64_t unit_group_bytes) {
  const std::string& path = option.FilePath;
  const std::string_view bytes = elf.bytes;
  auto obj = openElf(bytes, path);
  if (!obj) {
    logger::Error("read elf file error, filePath: ", path, ", error: ", obj.error());
    return Fail(obj.error());
  }
  const ObjectFile& file = **obj;
  data.elfClass = static_cast<uint8_t>(bytes[4]);
  data.fileType = withElfFile(
      file, [](const auto& ef) { return static_cast<uint16_t>(ef.getHeader().e_type); });

  if (auto r = loadBuildId(file, data); !r) {
    logger::Error("fail to read buildId, filePath:", path, ", error:", r.error());
    return r;
  }

  auto read_functions = functionReader(file, elf, data);
  if (!read_functions) {
    const Error& e = read_functions.error();
    logger::Info("fail to read symbols, ignore file. filePath: ", path, ", error: ", e);
    if (HasDebugInfo(file)) return Fail(e);
    logger::Warn(NoLineInformationWarning(path));
    return Fail(Error(e.message(), NoLineInformation{}));
  }

  // The functions (their symbols, order and names) and the line table share nothing: they are
  // read at the same time, the functions as one task on the pool while this thread reads the
  // line table with the rest of the pool; the pieces of the demangling join the functions'
  // group, which this thread helps with once the line table is read. They are joined before
  // the line table's failure is logged: the log keeps the order of reading the functions first.
  Result<void> lines;
  FunctionNames names(option, data);
  {
    util::TaskGroup functions;
    functions.Run([&] { names.Start(*read_functions, functions); });
    lines = ReadDwarfLines(file, elf, path, data.lines, unit_group_bytes,
                           [&functions] { functions.Wait(); });
    functions.Wait();
  }
  names.Finish();
  if (!lines && !HasDebugInfo(file)) {
    logger::Warn(NoLineInformationWarning(path));
    return Fail(Error(lines.error().message(), NoLineInformation{}));
  }
  return lines;
}

}  // namespace quelora::symbols
