#pragma once
// Reading one ELF file's bytes into the symbol-file input. Internal to the conversion; exposed
// for the tests, the fuzzer and the benchmark tools.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "symbols/convert.hpp"
#include "symbols/symbol_data.hpp"

namespace llvm {
class Error;
namespace object {
class ObjectFile;
}
}  // namespace llvm

namespace quelora::symbols {

// LLVM's error as ours, with its text.
Error FromLlvm(llvm::Error e);

// The whole contents of an ELF file. When `fileMapping` is set the bytes are a private,
// read-only mapping of the file, so pages already read may be handed back to the system
// (they are read again from the file if touched); otherwise they are left alone.
struct ElfBytes {
  std::string_view bytes;
  bool fileMapping = false;
};

// Hands back to the system the whole pages of [p, p + n) when they lie in a file mapping:
// resident memory then follows what is still needed rather than what has been read.
void ReleasePages(ElfBytes elf, const char* p, size_t n);

// Reads the ELF file (its bytes must stay valid while `data` is used: function names
// point into them): the header, the build id, the function symbols (demangled and sorted)
// and the line table. Each failure is logged with option.FilePath and the step that failed
// (opening, build id, symbols, DWARF), then returned.
// The demangling and the line table's groups of units run as tasks on the task pool;
// `unit_group_bytes` is the .debug_info size of one group (0: a share of the file).
Result<void> ReadSymbolData(ElfBytes elf, const ElfParseOption& option, ElfSymbolData& data,
                            uint64_t unit_group_bytes = 0);

// Sets data.buildId from the first ".note.gnu.build-id" section.
Result<void> loadBuildId(const llvm::object::ObjectFile& file, ElfSymbolData& data);

// Lower-case hex of the last 16 bytes of a build-id note; empty when it is shorter.
std::string BuildIdFromNote(std::span<const uint8_t> contents);

// Refuses compressed sections whose stated size their data cannot plausibly hold, before
// anything allocates that size.
Result<void> CheckCompressedSections(const llvm::object::ObjectFile& file);

// Refuses a relocatable file whose relocation sections or the symbols they name cannot be
// read: relocating its debug sections would otherwise end the process inside LLVM.
Result<void> CheckRelocations(const llvm::object::ObjectFile& file);

// Reads every compile unit's line program into `lines` and folds it. A failure inside a unit
// is logged with `path` and the stage that failed (the unit's entry, its line-program reader,
// a row); a file without (readable) debugging information only returns the error. Groups of
// units (of `unit_group_bytes` of .debug_info each; 0: a share of the file) are read as tasks
// on the task pool and added to `lines` in unit order, so the table, the error and the log
// line are those of reading the units one after another. `settle`, when given, runs once the
// units are read and before a failure is logged: work the caller runs beside the reading ends
// there, so its log lines come first, as when it ran before.
Result<void> ReadDwarfLines(const llvm::object::ObjectFile& file, ElfBytes elf,
                            const std::string& path, LineTable& lines,
                            uint64_t unit_group_bytes = 0,
                            const std::function<void()>& settle = {});

}  // namespace quelora::symbols
