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

  // Releases the mapping and the descriptor.
  Result<void> close(const std::string& path) {
    Unmap();
    return fd_.Close(path);
  }

 private:
  void Unmap() {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
  }

  platform::UniqueFd fd_;
  void* data_ = nullptr;
  size_t size_ = 0;
};

Result<void> convertFile(const ElfParseOption& option, SymbolSink& sink) {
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
  ElfFile file(std::move(fd));

  auto result = [&]() -> Result<void> {
    auto bytes = file.Map(path);
    if (!bytes) {
      logger::Error("read elf file error, filePath: ", path, ", error: ", bytes.error());
      return Fail(bytes.error());
    }
    ElfSymbolData data;
    if (auto r = ReadSymbolData(ElfBytes{*bytes, true}, option, data); !r) return r;
    // The function names point into the mapping: written before it is released.
    return WriteSymbols(option, data, sink);
  }();

  if (auto r = file.close(path); !r) {
    logger::Error("close elf file error, filePath:", path, ", error:", r.error());
  }
  return result;
}

}  // namespace

Result<void> Convert(const ElfParseOption& option, SymbolSink& sink) {
  // The reading allocates in proportion to the file (row storage, name tables, LLVM's own
  // structures), the writing in proportion to its pieces in flight. Running out of memory
  // fails this file, not the process: the conversion runs as a task-pool job, where an
  // escaping exception would end everything.
  try {
    return convertFile(option, sink);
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

Result<void> Parse(const ElfParseOption& option) {
  SymbolFileSink file(option.OutPath);
  Result<void> r = Convert(option, file);
  file.Finish();
  // The file sink has logged its failure; the conversion itself went through.
  if (!r && file.Failed()) return {};
  return r;
}

}  // namespace quelora::symbols
