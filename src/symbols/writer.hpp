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
#include "platform/fd.hpp"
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
  uint64_t bytes = 0;  // the length of the piece's records
};

// Cuts the walk into pieces of about `rowsPerPiece` rows each, at function boundaries; the
// records of the pieces, formatted one after another, are those of writeSymbolLines. The
// walk that finds the cuts also sizes each piece, so the file's length is known before it
// is formatted.
std::vector<SymbolPiece> splitSymbolLines(std::span<const FuncInfo> funcs, const LineTable& lines,
                                          size_t rowsPerPiece);
// Appends the records of `piece` to `out`; pieces may be formatted at the same time.
void formatSymbolPiece(const SymbolPiece& piece, std::span<const FuncInfo> funcs,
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
Result<void> writeSymbols(const ElfParseOption& option, const ElfSymbolData& data,
                          SymbolSink& sink);

// The symbol file at `path`, written as Parse writes it. Begin replaces an existing file and
// creates the new one under the process-wide writer lock; each failure is logged where it
// happens. Finish ends the file.
class SymbolFileSink final : public SymbolSink {
 public:
  // With `replace` false an existing file is truncated and written in place instead of being
  // replaced, so that its name never goes missing from its directory while the file is written.
  explicit SymbolFileSink(std::string path, bool replace = true);
  Result<void> Begin(uint64_t size) override;
  Result<void> Write(std::string_view bytes, uint32_t crc) override;
  // Logs a failed write, closes the file and, when it was written whole, notes its CRC-32 for
  // the bundle (util::NoteFileCrc).
  void Finish();
  // Whether Begin or Write failed.
  bool Failed() const { return failed_; }

 private:
  std::string path_;
  bool replace_;
  platform::UniqueFd fd_;
  uint64_t size_ = 0;
  uint64_t written_ = 0;
  uint32_t crc_ = 0;
  bool failed_ = false;
  std::optional<Error> write_error_;
};

// Writes the whole file at option.OutPath through a SymbolFileSink. Failures are logged,
// never returned.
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
  // The length of that line, without formatting it.
  size_t lineSize() const;
  std::string getLine() const;
  // Builds the line in `scratch` and writes it.
  void write(std::string& scratch) const;
};

symbolLineWriter newSymbolWriter(OutputBuffer& out);

}  // namespace quelora::symbols
