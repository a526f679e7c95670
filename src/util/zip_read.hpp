#pragma once
// Reading the entries of a ZIP archive into memory, without writing anything: for looking into
// an archive (an upload bundle) rather than unpacking it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quelora::util {

// One entry of the central directory.
struct ZipEntry {
  uint64_t index = 0;
  std::string name;   // as the archive spells it (raw bytes)
  uint64_t size = 0;  // uncompressed size as declared
};

// An archive open for reading; closed when it goes. Not for use by two threads at once.
class ZipReader {
 public:
  // Opens the regular file `path` (anything else is refused without waiting on it) and reads
  // its central directory. "open <path>: <reason>".
  static Result<ZipReader> Open(const std::string& path);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  const std::string& Path() const { return path_; }
  // The entries, in central-directory order.
  const std::vector<ZipEntry>& Entries() const { return entries_; }

  // The bytes of an entry, at most `max_bytes`: an entry that declares or turns out to hold
  // more is refused rather than read on ("<name>: more than <n> bytes"). Damaged data,
  // encryption or an unknown compression method is an error naming the entry.
  Result<std::string> Read(const ZipEntry& entry, uint64_t max_bytes) const;
  // The first `count` bytes of an entry (fewer when it is shorter).
  Result<std::string> ReadStart(const ZipEntry& entry, uint64_t count) const;

 private:
  struct Archive;
  ZipReader(std::string path, std::unique_ptr<Archive> archive, std::vector<ZipEntry> entries);
  Result<std::string> ReadUpTo(const ZipEntry& entry, uint64_t limit, bool cut) const;

  std::string path_;
  std::unique_ptr<Archive> archive_;
  std::vector<ZipEntry> entries_;
};

}  // namespace quelora::util
