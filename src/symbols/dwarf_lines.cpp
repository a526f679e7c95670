// The DWARF half of the conversion: every compile unit's line program, row by row in
// program order, merged into one line table with file names built from the raw directory
// and file entries.

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "llvm/BinaryFormat/Dwarf.h"
#include "llvm/DebugInfo/DWARF/DWARFAbbreviationDeclaration.h"
#include "llvm/DebugInfo/DWARF/DWARFContext.h"
#include "llvm/DebugInfo/DWARF/DWARFDebugAbbrev.h"
#include "llvm/DebugInfo/DWARF/DWARFDebugLine.h"
#include "llvm/DebugInfo/DWARF/DWARFDie.h"
#include "llvm/DebugInfo/DWARF/DWARFFormValue.h"
#include "llvm/DebugInfo/DWARF/DWARFUnit.h"
#include "llvm/Object/ObjectFile.h"
#include "logger/logger.hpp"
#include "symbols/elf_reader.hpp"
#include "symbols/paths.hpp"
#include "symbols/symbol_file_reader.hpp"
#include "util/task_pool.hpp"

namespace quelora::symbols {
namespace {

// Groups of units under way per thread that may read them: the thread that appends the groups
// in order also reads those no other thread has started, and with one group ahead per thread
// it soon waits for the group another thread is reading (a group is about 1/64 of the file's
// units, so a few more in memory cost little).
constexpr size_t kGroupsAhead = 4;

using llvm::DWARFContext;
using llvm::DWARFDebugLine;
using llvm::DWARFUnit;

// Collects what LLVM reports through its error callbacks; every report is consumed.
class Diagnostics {
 public:
  void Add(llvm::Error e) {
    llvm::handleAllErrors(std::move(e), [this](const llvm::ErrorInfoBase& info) {
      messages_.push_back(info.message());
    });
  }
  bool empty() const { return messages_.empty(); }
  void clear() { messages_.clear(); }
  // One error naming `what` and the collected reports.
  Error Take(std::string what) {
    for (const std::string& m : messages_) what.append(": ").append(m);
    messages_.clear();
    return Error(std::move(what));
  }

 private:
  std::vector<std::string> messages_;
};

// The reports of the DWARF context go to the collector of the unit being read on this thread
// (units are read on several threads), else to the reader's own.
thread_local Diagnostics* t_unit_diagnostics = nullptr;

// The failures of the walk, each logged with its own message.
enum class Stage { Entry, LineReader, LineEntry };

struct WalkError {
  Stage stage;
  Error error;
};

// LLVM 14 can crash on DWARF 5 line-table headers whose directory or file entries use forms
// it does not expect there. This walks the entry formats (and the directory entries between
// them) and accepts only the forms such entries are made of.
std::optional<std::string> checkV5EntryForms(const llvm::DWARFDataExtractor& data,
                                             uint64_t offset) {
  using namespace llvm::dwarf;
  llvm::DataExtractor::Cursor c(offset);
  uint64_t length = data.getU32(c);
  const bool dwarf64 = length == 0xffffffff;
  if (dwarf64) length = data.getU64(c);
  if (data.getU16(c) != 5 || !c) {
    llvm::consumeError(c.takeError());
    return std::nullopt;  // other versions are left to the reader
  }
  data.getU8(c);  // address_size
  data.getU8(c);  // segment_selector_size
  if (dwarf64) {
    data.getU64(c);
  } else {
    data.getU32(c);
  }
  for (int i = 0; i < 5; ++i) data.getU8(c);  // min_inst_length .. line_range
  const uint8_t opcode_base = data.getU8(c);
  for (int i = 1; i < opcode_base; ++i) data.getU8(c);

  std::optional<std::string> bad;
  for (int table = 0; table < 2 && c && !bad; ++table) {
    std::vector<uint64_t> forms;
    const uint8_t format_count = data.getU8(c);
    for (int i = 0; i < format_count && c; ++i) {
      data.getULEB128(c);  // content type
      const uint64_t form = data.getULEB128(c);
      switch (form) {
        case DW_FORM_string:
        case DW_FORM_line_strp:
        case DW_FORM_strp:
        case DW_FORM_strx:
        case DW_FORM_strx1:
        case DW_FORM_strx2:
        case DW_FORM_strx3:
        case DW_FORM_strx4:
        case DW_FORM_udata:
        case DW_FORM_sdata:
        case DW_FORM_data1:
        case DW_FORM_data2:
        case DW_FORM_data4:
        case DW_FORM_data8:
        case DW_FORM_data16:
        case DW_FORM_block:
          forms.push_back(form);
          break;
        default:
          bad = "unsupported form " + Hex(form) + " in a line table entry format";
      }
    }
    if (table == 1 || bad) break;
    // Skip the directory entries to reach the file entry format. Entries of an empty format
    // take no bytes: there is nothing to skip, however many a forged header claims.
    const uint64_t count = data.getULEB128(c);
    for (uint64_t n = 0; n < count && c && !forms.empty(); ++n) {
      for (uint64_t form : forms) {
        switch (form) {
          case DW_FORM_string:
            data.getCStrRef(c);
            break;
          case DW_FORM_line_strp:
          case DW_FORM_strp:
            dwarf64 ? data.getU64(c) : data.getU32(c);
            break;
          case DW_FORM_strx:
          case DW_FORM_udata:
            data.getULEB128(c);
            break;
          case DW_FORM_sdata:
            data.getSLEB128(c);
            break;
          case DW_FORM_strx1:
          case DW_FORM_data1:
            data.getU8(c);
            break;
          case DW_FORM_strx2:
          case DW_FORM_data2:
            data.getU16(c);
            break;
          case DW_FORM_strx3:
            data.getU24(c);
            break;
          case DW_FORM_strx4:
          case DW_FORM_data4:
            data.getU32(c);
            break;
          case DW_FORM_data8:
            data.getU64(c);
            break;
          case DW_FORM_data16:
            data.skip(c, 16);
            break;
          case DW_FORM_block:
            data.skip(c, data.getULEB128(c));
            break;
        }
      }
    }
  }
  llvm::consumeError(c.takeError());
  return bad;
}

// Maps the file indexes of one line table to interned full names, resolving each index once.
class FileNames {
 public:
  FileNames(const DWARFDebugLine::Prologue& prologue, std::string_view comp_dir, LineTable& lines)
      : p_(prologue),
        comp_dir_(comp_dir),
        lines_(lines),
        ids_(prologue.FileNames.size() + 1, kUnset),
        dirs_(prologue.IncludeDirectories.size() + 1) {}

  Result<uint32_t> Id(uint64_t index) {
    if (index < ids_.size() && ids_[index] != kUnset) return ids_[index];
    auto r = Resolve(index);
    if (!r) return Fail(r.error());
    uint32_t id = lines_.InternFile(*r);
    if (index < ids_.size()) ids_[index] = id;
    return id;
  }

 private:
  static constexpr uint32_t kUnset = UINT32_MAX;

  Result<std::string> Resolve(uint64_t index) {
    // A row naming no file entry keeps its address and line with an empty file name.
    if (!p_.hasFileAtIndex(index)) return std::string();
    const DWARFDebugLine::FileNameEntry& entry = p_.getFileNameEntry(index);
    auto name = entry.Name.getAsCString();
    if (!name) return Fail(FromLlvm(name.takeError()));
    std::string_view file(*name);
    if (PathIsAbs(file)) return std::string(file);
    auto dir = Directory(entry.DirIdx);
    if (!dir) return Fail(dir.error());
    return PathJoin(*dir, file);
  }

  // The directory of a file entry; a relative one is taken from the compilation directory.
  Result<std::string> Directory(uint64_t index) {
    const bool v5 = p_.getVersion() >= 5;
    if (!v5 && index == 0) return std::string(comp_dir_);
    const uint64_t slot = v5 ? index : index - 1;
    if (slot >= p_.IncludeDirectories.size()) {
      return Fail("directory index " + std::to_string(index) + " out of range");
    }
    if (dirs_[slot]) return *dirs_[slot];
    auto raw = p_.IncludeDirectories[slot].getAsCString();
    if (!raw) return Fail(FromLlvm(raw.takeError()));
    std::string_view dir(*raw);
    dirs_[slot] = PathIsAbs(dir) ? std::string(dir) : PathJoin(comp_dir_, dir);
    return *dirs_[slot];
  }

  const DWARFDebugLine::Prologue& p_;
  std::string_view comp_dir_;
  LineTable& lines_;
  std::vector<uint32_t> ids_;
  std::vector<std::optional<std::string>> dirs_;
};

// Reads units one after another into a line table of their own.
class Walker {
 public:
  Walker(DWARFContext& ctx, ElfBytes elf) : ctx_(ctx), elf_(elf) {}

  // Where the rows of the next units go.
  void Into(LineTable& lines) { lines_ = &lines; }

  // Walks every entry of `unit`; reads the line table of a compile unit.
  std::optional<WalkError> WalkUnit(DWARFUnit& unit) {
    const llvm::DWARFDataExtractor info = unit.getDebugInfoExtractor();
    uint64_t offset = unit.getOffset() + unit.getHeaderSize();
    const uint64_t end = unit.getNextUnitOffset();
    bool first = true;
    diag_.clear();
    while (offset < end) {
      const uint64_t at = offset;
      const std::optional<llvm::dwarf::Tag> tag = SkipEntry(unit, info, &offset, end);
      if (!tag || offset <= at) {
        return WalkError{Stage::Entry, diag_.Take("cannot decode entry at offset " + Hex(at))};
      }
      if (first) {
        first = false;
        if (*tag == llvm::dwarf::DW_TAG_compile_unit) {
          if (auto err = ReadUnitLines(unit)) return err;
        }
      }
    }
    if (offset > end) {
      return WalkError{Stage::Entry, Error("entry runs past the end of the unit at offset " +
                                           Hex(unit.getOffset()))};
    }
    const llvm::StringRef data = unit.getInfoSection().Data;
    ReleasePages(elf_, data.data() + unit.getOffset(),
                 std::min<uint64_t>(end, data.size()) - unit.getOffset());
    return std::nullopt;
  }

  Diagnostics& Diag() { return diag_; }

 private:
  // Steps over the entry at *offset and gives its tag (DW_TAG_null for the end of a list of
  // children), or nothing when it cannot be read. LLVM's own entry reader adds the sizes of
  // fixed-size attributes without looking at the unit's end, so a forged abbreviation could
  // carry it past the section and read what follows in memory; here no value is read from
  // beyond the unit's end.
  static std::optional<llvm::dwarf::Tag> SkipEntry(DWARFUnit& unit,
                                                   const llvm::DWARFDataExtractor& info,
                                                   uint64_t* offset, uint64_t end) {
    if (end > info.size() || *offset >= end) return std::nullopt;
    const uint64_t code = info.getULEB128(offset);
    if (code == 0) return llvm::dwarf::DW_TAG_null;
    if (code > UINT32_MAX) return std::nullopt;  // no abbreviation has such a code
    const llvm::DWARFAbbreviationDeclarationSet* set = unit.getAbbreviations();
    const llvm::DWARFAbbreviationDeclaration* decl =
        set != nullptr ? set->getAbbreviationDeclaration(static_cast<uint32_t>(code)) : nullptr;
    if (decl == nullptr) return std::nullopt;
    for (const llvm::DWARFAbbreviationDeclaration::AttributeSpec& spec : decl->attributes()) {
      if (*offset > end) return std::nullopt;
      if (auto fixed = spec.getByteSize(unit)) {
        *offset += static_cast<uint64_t>(*fixed);
        continue;
      }
      if (*offset >= end ||
          !llvm::DWARFFormValue::skipValue(spec.Form, info, offset, unit.getFormParams())) {
        return std::nullopt;
      }
    }
    if (*offset > end) return std::nullopt;
    return decl->getTag();
  }

  std::optional<WalkError> ReadUnitLines(DWARFUnit& unit) {
    if (llvm::Error e = unit.tryExtractDIEsIfNeeded(/*CUDieOnly=*/true)) {
      return WalkError{Stage::Entry, FromLlvm(std::move(e))};
    }
    llvm::DWARFDie cu = unit.getUnitDIE(/*ExtractUnitDIEOnly=*/true);
    if (!cu.isValid() || !diag_.empty()) {
      return WalkError{Stage::Entry,
                       diag_.Take("cannot read unit entry at offset " + Hex(unit.getOffset()))};
    }
    std::string_view comp_dir;
    if (auto value = cu.find(llvm::dwarf::DW_AT_comp_dir)) {
      auto s = value->getAsCString();
      if (!s) return WalkError{Stage::Entry, FromLlvm(s.takeError())};
      comp_dir = *s;
    }
    auto stmt = llvm::dwarf::toSectionOffset(cu.find(llvm::dwarf::DW_AT_stmt_list));
    if (!stmt) return std::nullopt;  // a unit without a line table
    const llvm::DWARFSection& section = unit.getLineSection();
    if (section.Data.empty()) return std::nullopt;
    if (*stmt >= section.Data.size()) {
      return WalkError{Stage::LineReader,
                       Error("line table offset " + Hex(*stmt) + " is outside .debug_line")};
    }
    llvm::DWARFDataExtractor data(ctx_.getDWARFObj(), section, ctx_.isLittleEndian(),
                                  unit.getAddressByteSize());

    // The header first, so that its failures are told apart from those of the program.
    if (auto bad = checkV5EntryForms(data, *stmt)) {
      return WalkError{Stage::LineReader,
                       Error("line table at offset " + Hex(*stmt) + ": " + *bad)};
    }
    {
      DWARFDebugLine::Prologue prologue;
      uint64_t offset = *stmt;
      auto handler = [this](llvm::Error e) { diag_.Add(std::move(e)); };
      if (llvm::Error e = prologue.parse(data, &offset, handler, ctx_, &unit))
        diag_.Add(std::move(e));
      if (!diag_.empty()) {
        return WalkError{Stage::LineReader, diag_.Take("line table at offset " + Hex(*stmt))};
      }
      const uint64_t length = prologue.TotalLength + prologue.sizeofTotalLength();
      if (length > section.Data.size() - *stmt) {
        return WalkError{Stage::LineReader, Error("line table at offset " + Hex(*stmt) +
                                                  " runs past the end of .debug_line")};
      }
    }

    uint64_t offset = *stmt;
    auto handler = [this](llvm::Error e) {
      llvm::handleAllErrors(std::move(e), [this](const llvm::ErrorInfoBase& info) {
        // A last sequence without its end marker still has valid rows.
        if (info.message().find("is not terminated") != std::string::npos) return;
        diag_.Add(
            llvm::make_error<llvm::StringError>(info.message(), llvm::inconvertibleErrorCode()));
      });
    };
    if (llvm::Error e = table_.parse(data, &offset, ctx_, &unit, handler)) {
      return WalkError{Stage::LineReader, FromLlvm(std::move(e))};
    }
    if (!diag_.empty()) {
      return WalkError{Stage::LineEntry, diag_.Take("line table at offset " + Hex(*stmt))};
    }

    FileNames files(table_.Prologue, comp_dir, *lines_);
    for (const DWARFDebugLine::Row& row : table_.Rows) {
      auto id = files.Id(row.File);
      if (!id) return WalkError{Stage::LineReader, id.error()};
      lines_->AddRow(row.Address.Address, *id, row.Line);
    }
    ReleasePages(elf_, section.Data.data() + *stmt,
                 std::min<uint64_t>(offset, section.Data.size()) - *stmt);
    return std::nullopt;
  }

  DWARFContext& ctx_;
  Diagnostics diag_;
  LineTable* lines_ = nullptr;
  ElfBytes elf_;
  DWARFDebugLine::LineTable table_;  // reused: keeps its row storage across units
};

// A group of consecutive units read together, and what reading them gave.
struct UnitGroup {
  size_t begin = 0;
  size_t end = 0;
};

struct GroupLines {
  std::unique_ptr<LineTable> lines;  // the rows of the group's units, in program order
  std::optional<WalkError> error;    // the first failure; the rows then do not matter
};

// Cuts the units into groups of about `target` bytes of .debug_info each.
std::vector<UnitGroup> groupUnits(const std::vector<DWARFUnit*>& units, uint64_t target) {
  std::vector<UnitGroup> groups;
  uint64_t bytes = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (groups.empty() || bytes >= target) {
      groups.push_back({i, i});
      bytes = 0;
    }
    groups.back().end = i + 1;
    bytes += units[i]->getNextUnitOffset() - units[i]->getOffset();
  }
  return groups;
}

// Things a group needs while it is read, kept for the next group so that their storage is
// reused.
template <class T>
class SparePool {
 public:
  explicit SparePool(std::function<std::unique_ptr<T>()> make) : make_(std::move(make)) {}
  std::unique_ptr<T> Take() {
    {
      std::lock_guard lock(mu_);
      if (!spare_.empty()) {
        auto t = std::move(spare_.back());
        spare_.pop_back();
        return t;
      }
    }
    return make_();
  }
  void Give(std::unique_ptr<T> t) {
    std::lock_guard lock(mu_);
    spare_.push_back(std::move(t));
  }

 private:
  std::function<std::unique_ptr<T>()> make_;
  std::mutex mu_;
  std::vector<std::unique_ptr<T>> spare_;
};

// Sends the DWARF context's reports on this thread to `diag` while it lives.
class RouteDiagnostics {
 public:
  explicit RouteDiagnostics(Diagnostics& diag) { t_unit_diagnostics = &diag; }
  ~RouteDiagnostics() { t_unit_diagnostics = nullptr; }
  RouteDiagnostics(const RouteDiagnostics&) = delete;
  RouteDiagnostics& operator=(const RouteDiagnostics&) = delete;
};

}  // namespace

Result<void> ReadDwarfLines(const llvm::object::ObjectFile& file, ElfBytes elf,
                            const std::string& path, LineTable& lines, uint64_t unit_group_bytes,
                            const std::function<void()>& settle) {
  if (auto r = CheckCompressedSections(file); !r) return r;
  if (auto r = CheckRelocations(file); !r) {
    return Fail(Error::Wrap("cannot read debug sections: " + r.error().message(), r.error()));
  }
  Diagnostics diag;
  auto report = [&diag](llvm::Error e) {
    (t_unit_diagnostics != nullptr ? *t_unit_diagnostics : diag).Add(std::move(e));
  };
  // Debug sections of a linked object need no relocation; only relocatable files get it.
  auto ctx = DWARFContext::create(file,
                                  file.isRelocatableObject()
                                      ? DWARFContext::ProcessDebugRelocations::Process
                                      : DWARFContext::ProcessDebugRelocations::Ignore,
                                  nullptr, "", report, report);

  // Building the reader: the debug sections and every unit header must be readable.
  uint64_t info_size = 0;
  ctx->getDWARFObj().forEachInfoSections(
      [&](const llvm::DWARFSection& s) { info_size += s.Data.size(); });
  if (!diag.empty()) return Fail(diag.Take("cannot read debug sections"));
  if (info_size == 0) return Fail("no DWARF debug information");
  uint64_t next = 0;
  for (const auto& unit : ctx->info_section_units()) {
    if (unit->getOffset() != next) break;
    next = unit->getNextUnitOffset();
  }
  if (next != info_size || !diag.empty()) {
    return Fail(
        diag.Take("cannot read the unit header at offset " + Hex(next) + " of .debug_info"));
  }

  // Every row takes at least one byte of line program, so this bounds the row count; the
  // reserved but unused part of the address space is never touched.
  lines.reserve(std::min<size_t>(ctx->getDWARFObj().getLineSection().Data.size(), size_t{1} << 26));

  std::vector<DWARFUnit*> units;
  for (const auto& unit : ctx->info_section_units()) {
    units.push_back(unit.get());
    // Looked up (and cached in the unit) here, once: the lookup fills a table shared by all
    // units, which the threads below must only read.
    (void)unit->getAbbreviations();
  }
  // Groups small enough to spread over the threads, large enough to be worth handing out.
  const uint64_t target =
      unit_group_bytes != 0 ? unit_group_bytes : std::max<uint64_t>(info_size / 64, 64 * 1024);
  const std::vector<UnitGroup> groups = groupUnits(units, target);

  SparePool<LineTable> tables([] { return std::make_unique<LineTable>(); });
  SparePool<Walker> walkers([&] { return std::make_unique<Walker>(*ctx, elf); });
  std::optional<WalkError> failure;
  std::atomic<size_t> stop_after{SIZE_MAX};  // groups after a failed one need no reading
  auto read_group = [&](size_t g) {
    GroupLines out;
    out.lines = tables.Take();
    if (g > stop_after.load(std::memory_order_relaxed)) return out;
    std::unique_ptr<Walker> walker = walkers.Take();
    walker->Into(*out.lines);
    {
      RouteDiagnostics route(walker->Diag());
      for (size_t u = groups[g].begin; u < groups[g].end && !out.error; ++u) {
        out.error = walker->WalkUnit(*units[u]);
      }
    }
    walkers.Give(std::move(walker));
    if (out.error) {
      size_t seen = stop_after.load();
      while (g < seen && !stop_after.compare_exchange_weak(seen, g)) {
      }
    }
    return out;
  };
  util::RunInOrder(
      groups.size(), kGroupsAhead * util::PoolThreads(), [&](size_t g) { return read_group(g); },
      [&](size_t, GroupLines got) {
        // Up to the first failure, as reading unit after unit would have left the table.
        if (!failure) {
          lines.append(*got.lines);
          failure = std::move(got.error);
        }
        got.lines->clear();
        tables.Give(std::move(got.lines));
      });
  if (settle) settle();
  if (auto err = std::move(failure)) {
    switch (err->stage) {
      case Stage::Entry:
        logger::Error("fail to read DWARF, filePath:", path, ", error:", err->error);
        break;
      case Stage::LineReader:
        logger::Error("fail to create DWARF lineReader, filePath:", path, ", error:", err->error);
        break;
      case Stage::LineEntry:
        logger::Error("failed to read DWARF line entry, filePath:", path, ", error:", err->error);
        break;
    }
    return Fail(err->error);
  }
  lines.Fold();
  return {};
}

}  // namespace quelora::symbols
