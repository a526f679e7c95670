#include "symbols/inspect.hpp"

#include <cstring>
#include <optional>
#include <utility>

#include "base/path_error.hpp"
#include "llvm/BinaryFormat/ELF.h"
#include "llvm/Object/ELFObjectFile.h"
#include "llvm/Object/ObjectFile.h"
#include "platform/file.hpp"
#include "platform/temp_file.hpp"
#include "symbols/convert.hpp"
#include "symbols/elf_reader.hpp"
#include "symbols/writer.hpp"
#include "util/file.hpp"
#include "util/path.hpp"

namespace quelora::symbols {
namespace {

constexpr uint16_t kMachineArm = 40;
constexpr uint16_t kMachineX8664 = 62;
constexpr uint16_t kMachineAArch64 = 183;

// Defined function symbols of the first SHT_SYMTAB section, as a conversion keeps them.
uint64_t countFunctions(const llvm::object::ObjectFile& file) {
  uint64_t n = 0;
  for (const llvm::object::SymbolRef& sym : file.symbols()) {
    const llvm::object::ELFSymbolRef elf(sym);
    auto flags = elf.getFlags();
    if (!flags) {
      llvm::consumeError(flags.takeError());
      continue;
    }
    if (elf.getELFType() == llvm::ELF::STT_FUNC &&
        !(*flags & llvm::object::SymbolRef::SF_Undefined)) {
      ++n;
    }
  }
  return n;
}

// The ELF object in `bytes`, whose sections with contents all lie within the file, as they do
// unless it was cut short.
Result<std::unique_ptr<llvm::object::ObjectFile>> openWhole(std::string_view bytes,
                                                            const std::string& path) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(),
                                      "\x7f"
                                      "ELF",
                                      4) != 0) {
    return Fail(path + ": not an ELF file");
  }
  llvm::MemoryBufferRef ref(llvm::StringRef(bytes.data(), bytes.size()), path);
  auto obj = llvm::object::ObjectFile::createELFObjectFile(ref, /*InitContent=*/true);
  if (!obj) return Fail(path + ": not a readable ELF file: " + FromLlvm(obj.takeError()).message());
  for (const llvm::object::SectionRef& section : (*obj)->sections()) {
    if (section.isBSS()) continue;
    if (auto contents = section.getContents(); !contents) {
      return Fail(path + ": truncated ELF file: " + FromLlvm(contents.takeError()).message());
    }
  }
  return std::move(*obj);
}

// e_machine, in the byte order of the file (whose header openWhole has read).
uint16_t machineOf(std::string_view bytes) {
  const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
  return bytes[5] == 2 ? static_cast<uint16_t>(header[18] << 8 | header[19])
                       : static_cast<uint16_t>(header[19] << 8 | header[18]);
}

Result<ElfSummary> inspectBytes(std::string_view bytes, const std::string& path) {
  auto obj = openWhole(bytes, path);
  if (!obj) return Fail(obj.error());
  const llvm::object::ObjectFile& file = **obj;

  ElfSummary summary;
  summary.elfClass = static_cast<uint8_t>(bytes[4]);
  summary.machine = machineOf(bytes);
  ElfSymbolData data;
  if (loadBuildId(file, data)) summary.buildId = data.buildId;
  summary.functions = countFunctions(file);
  summary.facts = ReadElfFacts(file);
  if (ReadDwarfLines(file, ElfBytes{bytes, false}, path, data.lines)) {
    data.lines.Fold();
    summary.lines = data.lines.Entries().size();
  }
  return summary;
}

// The symbol file at `path`, written under a temporary name beside it and renamed into place
// once whole: a write that fails (a full disk, a folder that takes no files) leaves no file
// behind, cut short or empty, and an older file of that name stays until the new one is whole.
class WholeFileSink final : public SymbolSink {
 public:
  explicit WholeFileSink(std::string path) : path_(std::move(path)) {}
  WholeFileSink(const WholeFileSink&) = delete;
  WholeFileSink& operator=(const WholeFileSink&) = delete;
  ~WholeFileSink() override { Discard(); }

  Result<void> Begin(uint64_t) override {
    auto file = platform::TempFile::Create(util::DirName(path_),
                                           "." + std::string(util::BaseName(path_)) + ".*.tmp");
    if (!file) return Fail(Named(file.error()));
    temp_ = std::move(*file);
    return {};
  }

  Result<void> Write(std::string_view bytes, uint32_t) override {
    if (auto r = temp_->Open().WriteAll(bytes); !r) return Fail(Named(r.error()));
    return {};
  }

  // Closes the whole file and puts it in place.
  Result<void> Finish() {
    if (!temp_) return Fail("write " + path_ + ": nothing was written");
    platform::File& file = temp_->Open();
    if (auto r = file.SetPermissions(platform::CreatedMode(0644)); !r)
      return Fail(Named(r.error()));
    if (auto r = file.Sync(); !r) return Fail(Named(r.error()));
    if (auto r = temp_->Close(); !r) return Fail(Named(r.error()));
    if (auto r = platform::Rename(temp_->Path(), path_); !r) return Fail(Named(r.error()));
    temp_.reset();
    return {};
  }

 private:
  // A failure on the temporary file, worded for the file the user asked for.
  Error Named(const Error& e) const {
    const int number = base::ErrorNumber(e);
    return number != 0 ? base::PathError("write", path_, number) : e;
  }

  void Discard() {
    if (!temp_) return;
    (void)temp_->Close();
    (void)platform::RemoveFile(temp_->Path());
    temp_.reset();
  }

  std::string path_;
  std::optional<platform::TempFile> temp_;
};

}  // namespace

Result<ElfSummary> Inspect(const std::string& path) {
  // A whole object is read: the line tables need most of it anyway.
  Result<std::string> bytes = util::ReadWholeFile(path, SIZE_MAX);
  if (!bytes) return Fail(bytes.error());
  try {
    return inspectBytes(*bytes, path);
  } catch (const std::exception& e) {
    return Fail(path + ": " + e.what());
  }
}

Result<ObjectIdentity> Identify(const std::string& path) {
  auto file = platform::File::OpenForReading(path);
  if (!file) return Fail(file.error());
  if (auto st = file->Info(); !st) {
    return Fail(st.error());
  } else if (!st->IsRegular()) {
    return Fail(path + ": not a regular file");
  }
  // Mapped rather than read: only the headers and the notes are touched.
  auto mapped = platform::MappedFile::Map(*file);
  if (!mapped) return Fail(mapped.error());
  const std::string_view bytes = mapped->Bytes();
  try {
    auto obj = openWhole(bytes, path);
    if (!obj) return Fail(obj.error());
    ObjectIdentity id;
    id.elfClass = static_cast<uint8_t>(bytes[4]);
    id.machine = machineOf(bytes);
    const bool big_endian = !(*obj)->isLittleEndian();
    for (const llvm::object::SectionRef& section : (*obj)->sections()) {
      if (llvm::object::ELFSectionRef(section).getType() != llvm::ELF::SHT_NOTE) continue;
      auto contents = section.getContents();
      if (!contents) {
        llvm::consumeError(contents.takeError());
        continue;
      }
      id.gnuBuildId = GnuBuildIdFromNotes(
          {reinterpret_cast<const uint8_t*>(contents->data()), contents->size()}, big_endian);
      if (!id.gnuBuildId.empty()) break;
    }
    ElfSymbolData data;
    if (loadBuildId(**obj, data)) id.buildId = data.buildId;
    return id;
  } catch (const std::exception& e) {
    return Fail(path + ": " + e.what());
  }
}

std::string_view ElfClassName(uint8_t elf_class) {
  switch (elf_class) {
    case kElfClass32:
      return "ELFCLASS32";
    case kElfClass64:
      return "ELFCLASS64";
    default:
      return "";
  }
}

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case kMachineX8664:
      return "x86-64";
    case kMachineAArch64:
      return "AArch64";
    case kMachineArm:
      return "ARM";
    default:
      return "EM_" + std::to_string(machine);
  }
}

std::string_view ArchForMachine(uint16_t machine) {
  switch (machine) {
    case kMachineX8664:
      return "x86_64";
    case kMachineAArch64:
      return "arm64-v8a";
    case kMachineArm:
      return "armeabi-v7a";
    default:
      return "";
  }
}

Result<std::string> WriteSymbolFileInto(const std::string& dir, const std::string& path,
                                        std::string arch, uint16_t machine) {
  if (arch.empty()) arch = std::string(ArchForMachine(machine));
  if (arch.empty()) {
    return Fail(path + ": no architecture folder name is known for machine " +
                MachineName(machine) + "; give one with --arch");
  }
  std::string out = util::JoinPath(dir, SymbolFileNameFor(path));
  WholeFileSink sink(out);
  Result<void> r = Convert(ElfParseOption{path, arch, out, kDefaultDemangleBatchSize}, sink);
  if (r) r = sink.Finish();
  if (!r) return Fail(path + ": no symbol file written: " + r.error().message());
  return out;
}

std::string SymbolFileNameFor(std::string_view object_path) {
  std::string_view base = util::BaseName(object_path);
  if (base.ends_with(".so")) base.remove_suffix(3);
  return std::string(base) + ".symbol";
}

}  // namespace quelora::symbols
