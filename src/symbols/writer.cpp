#include "symbols/writer.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/strings.hpp"
#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "util/file.hpp"
#include "util/file_crc.hpp"
#include "util/task_pool.hpp"

namespace quelora::symbols {
namespace {

// Only one symbol file is written at a time in the whole process.
std::mutex g_writer_lock;

// Field 1 and 2: lower-case hex of the value read as a signed 64-bit number.
void appendAddress(std::string& out, uint64_t v) {
  if (v >> 63) {
    out += '-';
    v = ~v + 1;
  }
  char buf[16];
  int i = 16;
  do {
    buf[--i] = base::HexDigit(static_cast<unsigned>(v));
    v >>= 4;
  } while (v != 0);
  out.append(buf + i, 16 - i);
}

void appendDecimal(std::string& out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// The lengths of appendAddress's and appendDecimal's texts.
inline size_t addressLength(uint64_t v) {
  size_t sign = 0;
  if (v >> 63) {
    sign = 1;
    v = ~v + 1;
  }
  return sign + (v == 0 ? 1 : (67 - static_cast<size_t>(std::countl_zero(v))) / 4);
}

inline size_t decimalLength(int64_t v) {
  // kPowers[k]: the smallest number of k + 1 digits (0 for k = 0: 0 has one digit too).
  static constexpr auto kPowers = [] {
    std::array<uint64_t, 20> p{};
    uint64_t power = 1;
    for (size_t k = 1; k < p.size(); ++k) p[k] = power *= 10;
    return p;
  }();
  size_t sign = 0;
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    sign = 1;
    u = ~u + 1;
  }
  // Digits from the bit length (1233 / 4096 is just above log10(2)), one too many at most.
  const size_t guess = (static_cast<size_t>(64 - std::countl_zero(u | 1)) * 1233 >> 12) + 1;
  return sign + guess - (u < kPowers[guess - 1] ? 1 : 0);
}

}  // namespace

std::string_view getDisplayFileType(uint16_t type) {
  switch (type) {
    case 0:
      return "No file type";
    case 1:
      return "Relocatable file";
    case 2:
      return "Executable file";
    case 3:
      return "Shared object file";
    case 4:
      return "Core file";
    default:
      return "Reserved file type";
  }
}

void SymbolRecord::AppendLine(std::string& out) const {
  appendAddress(out, startAddress);
  out += '\t';
  appendAddress(out, endAddress);
  out += '\t';
  out.append(funcName);
  out += '\t';
  out.append(filePath.empty() ? std::string_view("??") : filePath);
  out += ':';
  appendDecimal(out, startLineNo);
  if (startLineNo != endLineNo) {
    out += '-';
    appendDecimal(out, endLineNo);
  }
  if (!demangledFuncName.empty()) {
    out += '\t';
    out.append(demangledFuncName);
  }
}

namespace {

// The length of a record's line with its line feed; inlined into the walk that sizes the pieces.
[[gnu::always_inline]] inline size_t recordSize(const SymbolRecord& rec) {
  size_t n = addressLength(rec.startAddress) + addressLength(rec.endAddress) + rec.funcName.size() +
             (rec.filePath.empty() ? 2 : rec.filePath.size()) + decimalLength(rec.startLineNo) +
             5;  // three tabs, ':' and the line feed
  if (rec.startLineNo != rec.endLineNo) n += 1 + decimalLength(rec.endLineNo);
  if (!rec.demangledFuncName.empty()) n += 1 + rec.demangledFuncName.size();
  return n;
}

}  // namespace

size_t SymbolRecord::LineSize() const { return recordSize(*this) - 1; }

std::string SymbolHeader(const ElfParseOption& option, const ElfSymbolData& data) {
  std::string out;
  auto put = [&](std::string_view label, std::string_view value) {
    out.append(label).append(value) += '\n';
  };
  put("Version: ", "2.0.0");
  put("Source File: ", option.FilePath);
  put("Arch: ", option.Arch);
  put("Format: ", data.elfClass == kElfClass32   ? "ELFCLASS32"
                  : data.elfClass == kElfClass64 ? "ELFCLASS64"
                                                 : "ELFCLASSNONE");
  put("SHA-1: ", data.buildId);
  put("File Type: ", getDisplayFileType(data.fileType));
  return out;
}

// Where the walk stands before a function: enough to carry on from there.
struct WalkState {
  size_t func = 0;  // the next function to visit
  size_t row = 0;   // the current row
  bool open = false;
  SymbolRecord rec;  // the open record
  const FuncInfo* preFunc = nullptr;
  const FuncInfo* curFunc = nullptr;
};

namespace {

// Walks the functions from st.func until `end_func` or until stop(st) says so before a
// function, calling emit(record) for every record written. When the rows run out the walk is
// over: st.func becomes funcs.size().
template <class Stop, class Emit>
void walk(WalkState& st, std::span<const FuncInfo> funcs, std::span<const LineInfo> rows,
          const LineTable& lines, size_t end_func, Stop&& stop, Emit&& emit) {
  auto close_at = [&](uint64_t end) {
    st.rec.endAddress = end;
    emit(st.rec);
    st.open = false;
  };
  for (; st.func < end_func && !stop(st); ++st.func) {
    if (st.row >= rows.size()) {
      st.func = funcs.size();
      return;
    }
    const FuncInfo& f = funcs[st.func];
    st.curFunc = &f;
    // Overlaps the last walked function: passed over.
    if (st.preFunc != nullptr && f.startAddress < st.preFunc->endAddress) continue;

    // No remaining row inside f.
    if (f.endAddress <= rows[st.row].address) {
      if (f.size != 0) {
        if (st.open) close_at(st.preFunc->endAddress);
        SymbolRecord fn;
        fn.startAddress = f.startAddress;
        fn.endAddress = f.endAddress;
        fn.funcName = f.name;
        fn.demangledFuncName = f.demangledName;
        emit(fn);
      }
      continue;
    }

    while (st.row < rows.size() && rows[st.row].address < f.endAddress) {
      const LineInfo& e = rows[st.row];
      if (e.address >= f.startAddress) {
        if (st.open) close_at(e.address);
        st.rec = SymbolRecord{};
        st.rec.startAddress = e.address;
        st.rec.funcName = f.name;
        st.rec.demangledFuncName = f.demangledName;
        st.rec.filePath = lines.FileName(e.file);
        st.rec.startLineNo = e.startLineNo;
        st.rec.endLineNo = e.endLineNo;
        st.open = true;
      } else if (st.open) {
        // A row in the gap before f ends the open record at f's end.
        close_at(f.endAddress);
      }
      ++st.row;
    }
    st.preFunc = &f;
  }
}

// The record still open when the walk is over, closed at the last visited function's end.
template <class Emit>
void finishWalk(WalkState& st, Emit&& emit) {
  if (st.open && st.curFunc != nullptr) {
    st.rec.endAddress = st.curFunc->endAddress;
    emit(st.rec);
    st.open = false;
  }
}

}  // namespace

std::vector<SymbolPiece> SplitSymbolLines(std::span<const FuncInfo> funcs, const LineTable& lines,
                                          size_t rows_per_piece) {
  const std::span<const LineInfo> rows = lines.Entries();
  std::vector<SymbolPiece> pieces;
  if (rows.empty() || funcs.empty()) return pieces;
  rows_per_piece = std::max<size_t>(rows_per_piece, 1);
  // A walk that writes nothing finds where each piece starts.
  WalkState st;
  size_t mark = 0;
  auto start_piece = [&](const WalkState& at) {
    if (at.row < mark) return false;
    mark = at.row + rows_per_piece;
    return true;
  };
  // Sizing the records here costs a little arithmetic per record on a walk that is made
  // anyway, and no second pass over the rows.
  uint64_t bytes = 0;
  auto size = [&bytes](const SymbolRecord& rec) { bytes += recordSize(rec); };
  while (st.func < funcs.size()) {
    pieces.push_back(SymbolPiece{std::make_shared<const WalkState>(st), 0, false, 0});
    mark = st.row + rows_per_piece;
    const size_t first = st.func;
    bytes = 0;
    walk(
        st, funcs, rows, lines, funcs.size(),
        [&](const WalkState& at) { return at.func > first && start_piece(at); }, size);
    pieces.back().bytes = bytes;
  }
  bytes = 0;
  finishWalk(st, size);
  pieces.back().bytes += bytes;
  for (size_t i = 0; i + 1 < pieces.size(); ++i) pieces[i].end_func = pieces[i + 1].start->func;
  pieces.back().end_func = funcs.size();
  pieces.back().last = true;
  return pieces;
  // The analyzer cannot follow shared_ptr's atomic count and takes each piece's walk state for
  // leaked: the pieces own it.
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks)

void FormatSymbolPiece(const SymbolPiece& piece, std::span<const FuncInfo> funcs,
                       const LineTable& lines, std::string& out) {
  WalkState st = *piece.start;
  auto emit = [&out](const SymbolRecord& rec) {
    rec.AppendLine(out);
    out += '\n';
  };
  walk(
      st, funcs, lines.Entries(), lines, piece.end_func, [](const WalkState&) { return false; },
      emit);
  if (piece.last) finishWalk(st, emit);
}

namespace {

// Rows per piece of a symbol file formatted on several threads: about a quarter of a megabyte
// of text, small beside the file (the pieces in flight add to the peak memory) yet large
// enough to outweigh handing a piece over.
constexpr size_t kRowsPerPiece = 1024;
// Pieces under way per thread that may run them. The thread that writes the pieces in order
// also formats those no other thread has started; with only one piece ahead per thread it
// soon waits for the piece another thread is formatting, and half the processors idle.
constexpr size_t kPiecesAhead = 4;

struct FormattedPiece {
  std::unique_ptr<std::string> text;
  uint32_t crc = 0;
};

}  // namespace

SymbolFileSink::SymbolFileSink(std::string path) : path_(std::move(path)) {}

Result<void> SymbolFileSink::Begin(uint64_t) {
  // Replacing the old file and creating the new one is one step for the whole process.
  std::lock_guard<std::mutex> lock(g_writer_lock);
  if (util::FileExists(path_)) {
    if (auto removed = platform::RemoveFile(path_); !removed) {
      logger::Error("remove symbol output file error:", removed.error());
      failed_ = true;
      return Fail(std::move(removed.error()));
    }
    logger::Debug("file: ", path_, " already exists, old one will be overwritten");
  }
  auto file = platform::File::Create(path_, platform::CreateMode::Truncate, 0644);
  if (!file) {
    logger::Error("open symbol output file error:", file.error());
    failed_ = true;
    return Fail(std::move(file.error()));
  }
  file_ = std::move(*file);
  return {};
}

Result<void> SymbolFileSink::Write(std::string_view bytes, uint32_t) {
  if (auto r = file_.WriteAll(bytes); !r) {
    logger::Error("writeLine error:", r.error());
    write_error_ = r.error();
    failed_ = true;
    return r;
  }
  return {};
}

void SymbolFileSink::Finish() {
  if (!file_.IsOpen()) return;
  if (write_error_) logger::Error("flush writer error: ", *write_error_);
  if (auto r = file_.Close(); !r) logger::Error("fail to close symbol file, error:", r.error());
}

Result<void> WriteSymbols(const ElfParseOption& option, const ElfSymbolData& data,
                          SymbolSink& sink) {
  const std::string header = SymbolHeader(option, data);
  const std::vector<SymbolPiece> pieces =
      SplitSymbolLines(data.functions, data.lines, kRowsPerPiece);
  uint64_t size = header.size();
  for (const SymbolPiece& piece : pieces) size += piece.bytes;
  if (auto r = sink.Begin(size); !r) return r;
  if (auto r = sink.Write(header, util::Crc32(0, header)); !r) return r;

  // Pieces are formatted (and checksummed) on several threads, outside any lock, and written
  // in order as they are ready; the first failure ends the formatting and the writing.
  std::optional<Error> failed;
  std::atomic<bool> stop{false};
  std::mutex spare_mu;
  std::vector<std::unique_ptr<std::string>> spare;
  util::RunInOrder(
      pieces.size(), kPiecesAhead * util::PoolThreads(),
      [&](size_t i) {
        FormattedPiece got;
        if (stop.load(std::memory_order_relaxed)) return got;
        {
          std::lock_guard lock(spare_mu);
          if (!spare.empty()) {
            got.text = std::move(spare.back());
            spare.pop_back();
          }
        }
        if (!got.text) got.text = std::make_unique<std::string>();
        got.text->clear();
        got.text->reserve(pieces[i].bytes);
        FormatSymbolPiece(pieces[i], data.functions, data.lines, *got.text);
        got.crc = util::Crc32(0, *got.text);
        return got;
      },
      [&](size_t i, FormattedPiece got) {
        if (failed || !got.text) return;
        if (got.text->size() != pieces[i].bytes) {
          failed = Error("symbol file piece " + std::to_string(i) + " of " + option.FilePath +
                         " is " + std::to_string(got.text->size()) + " bytes, sized " +
                         std::to_string(pieces[i].bytes));
          logger::Error("write symbol file error: ", *failed);
        } else if (auto r = sink.Write(*got.text, got.crc); !r) {
          failed = r.error();
        }
        if (failed) stop.store(true, std::memory_order_relaxed);
        std::lock_guard lock(spare_mu);
        spare.push_back(std::move(got.text));
      });
  if (failed) return Fail(*failed);
  return {};
}

}  // namespace quelora::symbols
