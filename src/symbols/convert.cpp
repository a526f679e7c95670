#include "symbols/convert.hpp"

#include <cerrno>
#include <exception>
#include <new>
#include <utility>

#include "base/path_error.hpp"
#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "symbols/elf_reader.hpp"
#include "symbols/writer.hpp"

namespace quelora::symbols {

// The open ELF file, the read-only mapping of its bytes once read, and its symbol data, whose
// function names point into the mapping.
struct ReadElf::Parts {
  explicit Parts(platform::File f) : file(std::move(f)) {}

  Result<std::string_view> Map() {
    auto mapped = platform::MappedFile::Map(file);
    if (!mapped) return Fail(std::move(mapped.error()));
    mapping = std::move(*mapped);
    return mapping.Bytes();
  }

  platform::File file;  // closed once read; the mapping stays until the object goes
  platform::MappedFile mapping;
  ElfSymbolData data;
};

ReadElf::ReadElf(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
ReadElf::ReadElf(ReadElf&&) noexcept = default;
ReadElf& ReadElf::operator=(ReadElf&&) noexcept = default;
ReadElf::~ReadElf() = default;

namespace {

Result<ReadElf> readFile(const ElfParseOption& option) {
  const std::string& path = option.FilePath;

  if (auto st = platform::Stat(path); !st && base::ErrorNumber(st.error()) == ENOENT) {
    logger::Warn("elf file not found:", path);
    return Fail(std::move(st.error()));
  }

  // Opened without waiting, and the type checked: a FIFO or device would block the run or
  // never end.
  auto file = platform::File::OpenForReading(path);
  if (!file) {
    logger::Warn("open elf file error, filePath:", path, ", error:", file.error());
    return Fail(std::move(file.error()));
  }
  if (auto st = file->Info(); st && !st->IsRegular() && !st->IsDir()) {
    Error err("open " + path + ": not a regular file");
    logger::Warn("open elf file error, filePath:", path, ", error:", err);
    return Fail(err);
  }
  auto parts = std::make_unique<ReadElf::Parts>(std::move(*file));

  Result<void> read;
  if (auto bytes = parts->Map(); !bytes) {
    logger::Error("read elf file error, filePath: ", path, ", error: ", bytes.error());
    read = Fail(bytes.error());
  } else {
    read = ReadSymbolData(ElfBytes{*bytes, true}, option, parts->data);
  }
  if (auto r = parts->file.Close(); !r) {
    logger::Error("close elf file error, filePath:", path, ", error:", r.error());
  }
  if (!read) return Fail(read.error());
  return ReadElf(std::move(parts));
}

// The reading allocates in proportion to the file (row storage, name tables, LLVM's own
// structures), the writing in proportion to its pieces in flight. Running out of memory
// fails this file, not the process: the conversion runs as a task-pool job, where an
// escaping exception would end everything.
template <class Step>
auto guarded(const ElfParseOption& option, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    Error err("out of memory reading " + option.FilePath);
    logger::Error("read elf file error, filePath: ", option.FilePath, ", error: ", err);
    return Fail(err);
  } catch (const std::exception& e) {
    Error err(option.FilePath + ": " + e.what());
    logger::Error("read elf file error, filePath: ", option.FilePath, ", error: ", err);
    return Fail(err);
  }
}

}  // namespace

Result<ReadElf> ReadObject(const ElfParseOption& option) {
  return guarded(option, [&] { return readFile(option); });
}

Result<void> WriteObject(const ElfParseOption& option, const ReadElf& object, SymbolSink& sink) {
  return guarded(option, [&] { return WriteSymbols(option, object.parts_->data, sink); });
}

Result<void> Convert(const ElfParseOption& option, SymbolSink& sink) {
  auto object = ReadObject(option);
  if (!object) return Fail(object.error());
  return WriteObject(option, *object, sink);
}

Result<void> ConvertToFile(const ElfParseOption& option) {
  SymbolFileSink file(option.OutPath);
  Result<void> r = Convert(option, file);
  file.Finish();
  // The file sink has logged its failure; the conversion itself went through.
  if (!r && file.Failed()) return {};
  return r;
}

}  // namespace quelora::symbols
