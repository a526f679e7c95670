#include "symbols/convert.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <utility>

#include "base/path_error.hpp"
#include "logger/logger.hpp"
#include "platform/fd.hpp"
#include "symbols/elf_reader.hpp"
#include "symbols/writer.hpp"

namespace quelora::symbols {
namespace {

// The open ELF file: its descriptor and, once read, a read-only mapping of its bytes.
class ElfFile {
 public:
  explicit ElfFile(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;
  ~ElfFile() { Unmap(); }

  Result<std::string_view> Map(const std::string& path) {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return Fail(base::PathError("read", path, errno));
    if (S_ISDIR(st.st_mode)) return Fail(base::PathError("read", path, EISDIR));
    if (st.st_size == 0) return std::string_view();
    void* p =
        ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_.get(), 0);
    if (p == MAP_FAILED) return Fail(base::PathError("read", path, errno));
    data_ = p;
    size_ = static_cast<size_t>(st.st_size);
    return std::string_view(static_cast<const char*>(p), size_);
  }

  // Closes the descriptor; the mapping stays until the file goes.
  Result<void> CloseDescriptor(const std::string& path) { return fd_.Close(path); }

 private:
  void Unmap() {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
  }

  platform::UniqueFd fd_;
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

struct ReadElf::Parts {
  explicit Parts(platform::UniqueFd fd) : file(std::move(fd)) {}
  ElfFile file;
  ElfSymbolData data;  // its function names point into the file's mapping
};

ReadElf::ReadElf(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
ReadElf::ReadElf(ReadElf&&) noexcept = default;
ReadElf& ReadElf::operator=(ReadElf&&) noexcept = default;
ReadElf::~ReadElf() = default;

namespace {

Result<ReadElf> readFile(const ElfParseOption& option) {
  const std::string& path = option.FilePath;

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    Error err = base::PathError("stat", path, ENOENT);
    logger::Warn("elf file not found:", path);
    return Fail(err);
  }

  // O_NONBLOCK and the type check: a FIFO or device would block the run or never end.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    Error err = base::PathError("open", path, errno);
    logger::Warn("open elf file error, filePath:", path, ", error:", err);
    return Fail(err);
  }
  if (::fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    Error err("open " + path + ": not a regular file");
    logger::Warn("open elf file error, filePath:", path, ", error:", err);
    return Fail(err);
  }
  auto parts = std::make_unique<ReadElf::Parts>(std::move(fd));

  Result<void> read;
  if (auto bytes = parts->file.Map(path); !bytes) {
    logger::Error("read elf file error, filePath: ", path, ", error: ", bytes.error());
    read = Fail(bytes.error());
  } else {
    read = ReadSymbolData(ElfBytes{*bytes, true}, option, parts->data);
  }
  if (auto r = parts->file.CloseDescriptor(path); !r) {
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

Result<void> Parse(const ElfParseOption& option) {
  SymbolFileSink file(option.OutPath);
  Result<void> r = Convert(option, file);
  file.Finish();
  // The file sink has logged its failure; the conversion itself went through.
  if (!r && file.Failed()) return {};
  return r;
}

}  // namespace quelora::symbols
