#include "symbols/writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "logger/logger.hpp"
#include "platform/fd.hpp"
#include "util/file.hpp"

namespace quelora::symbols {
namespace {

// Only one symbol file is written at a time in the whole process.
std::mutex g_writer_lock;

// Field 1 and 2: lower-case hex of the value read as a signed 64-bit number.
void appendAddress(std::string& out, uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (v >> 63) {
    out += '-';
    v = ~v + 1;
  }
  char buf[16];
  int i = 16;
  do {
    buf[--i] = kDigits[v & 15];
    v >>= 4;
  } while (v != 0);
  out.append(buf + i, 16 - i);
}

void appendDecimal(std::string& out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

}  // namespace

OutputBuffer::OutputBuffer(Sink sink, size_t capacity)
    : sink_(std::move(sink)), capacity_(capacity == 0 ? 1 : capacity) {
  buf_.reserve(capacity_);
}

Result<void> OutputBuffer::Write(std::string_view bytes) {
  if (err_) return Fail(*err_);
  while (!bytes.empty()) {
    size_t room = capacity_ - buf_.size();
    size_t n = std::min(room, bytes.size());
    buf_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (buf_.size() == capacity_) {
      if (auto r = Flush(); !r) return r;
    }
  }
  return {};
}

Result<void> OutputBuffer::Flush() {
  if (err_) return Fail(*err_);
  if (buf_.empty()) return {};
  auto r = sink_(buf_);
  buf_.clear();
  if (!r) {
    err_ = r.error();
    return r;
  }
  return {};
}

Result<void> writeLine(OutputBuffer& out, std::string_view text) {
  auto r = out.Write(text);
  if (r) r = out.Write("\n");
  if (!r) logger::Error("writeLine error:", r.error());
  return r;
}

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

void symbolLineWriter::appendLine(std::string& out) const {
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

std::string symbolLineWriter::getLine() const {
  std::string line;
  appendLine(line);
  return line;
}

void symbolLineWriter::write(std::string& scratch) const {
  scratch.clear();
  appendLine(scratch);
  (void)writeLine(*writer, scratch);
}

symbolLineWriter newSymbolWriter(OutputBuffer& out) {
  symbolLineWriter w;
  w.writer = &out;
  return w;
}

void writeSymbolHeader(OutputBuffer& out, const ElfParseOption& option, const ElfSymbolData& data) {
  std::string line;
  auto put = [&](std::string_view label, std::string_view value) {
    line.assign(label).append(value);
    (void)writeLine(out, line);
  };
  put("Version: ", "2.0.0");
  put("Source File: ", option.FilePath);
  put("Arch: ", option.Arch);
  put("Format: ", data.elfClass == kElfClass32   ? "ELFCLASS32"
                  : data.elfClass == kElfClass64 ? "ELFCLASS64"
                                                 : "ELFCLASSNONE");
  put("SHA-1: ", data.buildId);
  put("File Type: ", getDisplayFileType(data.fileType));
}

void writeSymbolLines(OutputBuffer& out, std::span<const FuncInfo> funcs, const LineTable& lines) {
  const std::span<const LineInfo> rows = lines.entries();
  if (rows.empty()) return;

  std::string scratch;
  size_t row = 0;
  bool open = false;
  symbolLineWriter rec = newSymbolWriter(out);
  const FuncInfo* preFunc = nullptr;
  const FuncInfo* curFunc = nullptr;

  auto closeAt = [&](uint64_t end) {
    rec.endAddress = end;
    rec.write(scratch);
    open = false;
  };

  for (const FuncInfo& f : funcs) {
    if (row >= rows.size()) break;
    curFunc = &f;
    // Overlaps the last walked function: passed over.
    if (preFunc != nullptr && f.startAddress < preFunc->endAddress) continue;

    // No remaining row inside f.
    if (f.endAddress <= rows[row].address) {
      if (f.size != 0) {
        if (open) closeAt(preFunc->endAddress);
        symbolLineWriter fn = newSymbolWriter(out);
        fn.startAddress = f.startAddress;
        fn.endAddress = f.endAddress;
        fn.funcName = f.name;
        fn.demangledFuncName = f.demangledName;
        fn.write(scratch);
      }
      continue;
    }

    while (row < rows.size() && rows[row].address < f.endAddress) {
      const LineInfo& e = rows[row];
      if (e.address >= f.startAddress) {
        if (open) closeAt(e.address);
        rec = newSymbolWriter(out);
        rec.startAddress = e.address;
        rec.funcName = f.name;
        rec.demangledFuncName = f.demangledName;
        rec.filePath = lines.fileName(e.file);
        rec.startLineNo = e.startLineNo;
        rec.endLineNo = e.endLineNo;
        open = true;
      } else if (open) {
        // A row in the gap before f ends the open record at f's end.
        closeAt(f.endAddress);
      }
      ++row;
    }
    preFunc = &f;
  }
  if (open && curFunc != nullptr) closeAt(curFunc->endAddress);
}

void writeSymbolFile(const ElfParseOption& option, const ElfSymbolData& data) {
  std::lock_guard<std::mutex> lock(g_writer_lock);
  const std::string& path = option.OutPath;

  if (util::FileExists(path)) {
    if (::unlink(path.c_str()) != 0) {
      logger::Error("remove symbol output file error:", base::PathError("remove", path, errno));
      return;
    }
    logger::Debug("file: ", path, " already exists, old one will be overwritten");
  }

  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    logger::Error("open symbol output file error:", base::PathError("open", path, errno));
    return;
  }

  {
    OutputBuffer out(
        [&fd, &path](std::string_view bytes) { return platform::WriteAll(fd.get(), bytes, path); });
    writeSymbolHeader(out, option, data);
    writeSymbolLines(out, data.functions, data.lines);
    if (auto r = out.Flush(); !r) logger::Error("flush writer error: ", r.error());
  }

  if (auto r = fd.Close(path); !r) logger::Error("fail to close symbol file, error:", r.error());
}

}  // namespace quelora::symbols
