#include "elfparser/elfparser.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "elfparser/elf_reader.hpp"
#include "elfparser/writer.hpp"
#include "logger/logger.hpp"
#include "base/path_error.hpp"

namespace quelora::elfparser {
namespace {

// The open ELF file: its descriptor and, once read, a read-only mapping of its bytes.
class ElfFile {
 public:
  explicit ElfFile(int fd) : fd_(fd) {}
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;
  ~ElfFile() { (void)close(); }

  Result<std::string_view> map(const std::string& path) {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return Fail(base::PathError("read", path, errno));
    if (S_ISDIR(st.st_mode)) return Fail(base::PathError("read", path, EISDIR));
    if (st.st_size == 0) return std::string_view();
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) return Fail(base::PathError("read", path, errno));
    data_ = p;
    size_ = static_cast<size_t>(st.st_size);
    return std::string_view(static_cast<const char*>(p), size_);
  }

  // Releases the mapping and the descriptor; the error is that of close(2).
  Result<void> close() {
    if (data_ != nullptr) {
      ::munmap(data_, size_);
      data_ = nullptr;
    }
    if (fd_ < 0) return {};
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return Fail(Error(std::strerror(errno)));
    return {};
  }

 private:
  int fd_;
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

Result<void> Parse(const ElfParseOption& option) {
  const std::string& path = option.FilePath;

  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    Error err = base::PathError("stat", path, ENOENT);
    logger::Warn("elf file not found:", path);
    return Fail(err);
  }

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error err = base::PathError("open", path, errno);
    logger::Warn("open elf file error, filePath:", path, ", error:", err);
    return Fail(err);
  }
  ElfFile file(fd);

  auto result = [&]() -> Result<void> {
    auto bytes = file.map(path);
    if (!bytes) {
      logger::Error("read elf file error, filePath: ", path, ", error: ", bytes.error());
      return Fail(bytes.error());
    }
    ElfSymbolData data;
    if (auto r = readSymbolData(ElfBytes{*bytes, true}, option, data); !r) return r;
    writeSymbolFile(option, data);
    return {};
  }();

  if (auto r = file.close(); !r) {
    logger::Error("close elf file error, filePath:", path, ", error:", r.error());
  }
  return result;
}

}  // namespace quelora::elfparser
