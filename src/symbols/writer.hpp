#pragma once
// The symbol file: six header lines, then one tab-separated record per address range,
// made by walking the sorted functions and the sorted line-table entries together.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "symbols/elfparser.hpp"
#include "symbols/symbol_data.hpp"

namespace quelora::symbols {

// Bytes are collected and handed to the sink when the buffer is full and on Flush. The first
// sink failure sticks: it is returned by every later Write and Flush.
class OutputBuffer {
 public:
  using Sink = std::function<Result<void>(std::string_view)>;
  static constexpr size_t kDefaultCapacity = 256 * 1024;

  explicit OutputBuffer(Sink sink, size_t capacity = kDefaultCapacity);
  Result<void> Write(std::string_view bytes);
  Result<void> Flush();

 private:
  Sink sink_;
  std::string buf_;
  size_t capacity_;
  std::optional<Error> err_;
};

// Writes `text` and a line feed; a failure is logged ("writeLine error:") and returned.
Result<void> writeLine(OutputBuffer& out, std::string_view text);

// The text for an ELF e_type value.
std::string_view getDisplayFileType(uint16_t type);

void writeSymbolHeader(OutputBuffer& out, const ElfParseOption& option, const ElfSymbolData& data);
void writeSymbolLines(OutputBuffer& out, std::span<const FuncInfo> funcs, const LineTable& lines);

// A stretch of the records: the walk from the state `start` up to function `endFunc`; the
// last piece also closes the record left open at the end.
struct WalkState;
struct SymbolPiece {
  std::shared_ptr<const WalkState> start;
  size_t endFunc = 0;
  bool last = false;
};

// Cuts the walk into pieces of about `rowsPerPiece` rows each, at function boundaries; the
// records of the pieces, formatted one after another, are those of writeSymbolLines.
std::vector<SymbolPiece> splitSymbolLines(std::span<const FuncInfo> funcs, const LineTable& lines,
                                          size_t rowsPerPiece);
// Appends the records of `piece` to `out`; pieces may be formatted at the same time.
void formatSymbolPiece(const SymbolPiece& piece, std::span<const FuncInfo> funcs,
                       const LineTable& lines, std::string& out);

// Writes the whole file at option.OutPath, replacing an existing file. Replacing and creating
// the file is done under the process-wide writer lock; the records are formatted in pieces on
// the conversion's threads and written in order, and the file's CRC-32 is noted for the
// bundle (util::NoteFileCrc). Failures are logged, never returned.
void writeSymbolFile(const ElfParseOption& option, const ElfSymbolData& data);

// One record being built; written once, when closed.
struct symbolLineWriter {
  OutputBuffer* writer = nullptr;
  uint64_t startAddress = 0;
  uint64_t endAddress = 0;
  std::string_view funcName;
  std::string_view demangledFuncName;
  std::string_view filePath;
  int64_t startLineNo = 0;
  int64_t endLineNo = 0;

  // The record line without its line feed, appended to `out`.
  void appendLine(std::string& out) const;
  std::string getLine() const;
  // Builds the line in `scratch` and writes it.
  void write(std::string& scratch) const;
};

symbolLineWriter newSymbolWriter(OutputBuffer& out);

}  // namespace quelora::symbols
