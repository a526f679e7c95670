#pragma once
// The symbol file: six header lines, then one tab-separated record per address range,
// made by walking the sorted functions and the sorted line-table entries together.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/file.hpp"
#include "symbols/convert.hpp"
#include "symbols/symbol_data.hpp"

namespace quelora::symbols {

// The text for an ELF e_type value.
std::string_view getDisplayFileType(uint16_t type);

// The six header lines of the symbol file, each with its line feed.
std::string SymbolHeader(const ElfParseOption& option, const ElfSymbolData& data);

// A stretch of the records: the walk from the state `start` up to function `end_func`; the
// last piece also closes the record left open at the end.
struct WalkState;
struct SymbolPiece {
  std::shared_ptr<const WalkState> start;
  size_t end_func = 0;
  bool last = false;
  uint64_t bytes = 0;  // the length of the piece's records
};

// Cuts the walk into pieces of about `rows_per_piece` rows each, at function boundaries; the
// records of the pieces, formatted one after another, are those of the walk in one piece. The
// walk that finds the cuts also sizes each piece, so the file's length is known before it
// is formatted.
std::vector<SymbolPiece> SplitSymbolLines(std::span<const FuncInfo> funcs, const LineTable& lines,
                                          size_t rows_per_piece);
// Appends the records of `piece` to `out`; pieces may be formatted at the same time.
void FormatSymbolPiece(const SymbolPiece& piece, std::span<const FuncInfo> funcs,
                       const LineTable& lines, std::string& out);

// Where a symbol file's bytes go. Begin is called once, after the ELF file was read
// successfully and before the first byte, with the exact size in bytes of the whole symbol
// file (header lines included); then Write is called with consecutive runs of bytes, in order,
// each with its CRC-32 (util::Crc32(0, bytes)). A failed Begin or Write ends the writing and
// is returned.
class SymbolSink {
 public:
  virtual ~SymbolSink() = default;
  virtual Result<void> Begin(uint64_t size) = 0;
  virtual Result<void> Write(std::string_view bytes, uint32_t crc) = 0;
};

// Formats the whole symbol file of `data` into `sink`: the records in pieces on the
// conversion's threads, written in order. Returns the first sink failure, unlogged. A piece
// whose text differs in length from its sizing (a fault of the writer: the sink was promised
// the size) is logged and returned as well, before its bytes reach the sink.
Result<void> WriteSymbols(const ElfParseOption& option, const ElfSymbolData& data,
                          SymbolSink& sink);

// The symbol file at `path`, written as ConvertToFile writes it. Begin replaces an existing file
// and creates the new one under the process-wide writer lock; each failure is logged where it
// happens. Finish ends the file.
class SymbolFileSink final : public SymbolSink {
 public:
  explicit SymbolFileSink(std::string path);
  Result<void> Begin(uint64_t size) override;
  Result<void> Write(std::string_view bytes, uint32_t crc) override;
  // Logs a failed write and closes the file.
  void Finish();
  // Whether Begin or Write failed.
  bool Failed() const { return failed_; }

 private:
  std::string path_;
  platform::File file_;
  bool failed_ = false;
  std::optional<Error> write_error_;
};

// One record: written once, when closed.
struct SymbolRecord {
  uint64_t startAddress = 0;
  uint64_t endAddress = 0;
  std::string_view funcName;
  std::string_view demangledFuncName;
  std::string_view filePath;
  int64_t startLineNo = 0;
  int64_t endLineNo = 0;

  // The record line without its line feed, appended to `out`.
  void AppendLine(std::string& out) const;
  // The length of that line, without formatting it.
  size_t LineSize() const;
};

}  // namespace quelora::symbols
