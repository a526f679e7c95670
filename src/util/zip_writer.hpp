#pragma once
// A streaming writer of stored (uncompressed) ZIP archives.
//
// Written in-house because neither packaged library produces the bundle layout we need:
// libzip never writes data descriptors (it seeks back to patch local headers), and
// libarchive stamps the MS-DOS time in local time rather than UTC. Every file entry here
// carries its CRC-32 and sizes in a data descriptor after the data, an extended-timestamp
// extra field (0x5455) with the Unix mtime, Unix permission bits in the external attributes,
// and the UTF-8 flag only for non-ASCII names. ZIP64 records are added where sizes, offsets
// or the entry count outgrow the classic fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/file.hpp"
#include "util/entry_name.hpp"

namespace quelora::util {

struct ZipWriterOptions {
  // Size of the output buffer; file data is read straight into it. 64 KiB measured fastest on
  // a 500 MB tree: 4 KiB costs three times the system calls, and 1 MiB no longer stays in the
  // processor cache between the read, the checksum and the write (bench/zip).
  size_t bufferSize = 64 * 1024;
  // Use ZIP64 records for every entry and for the end of the archive even when the classic
  // fields would do (valid ZIP; lets tests exercise the ZIP64 layout with small inputs).
  bool forceZip64 = false;
};

class ZipWriter {
 public:
  // Writes to `out` (not owned) from its current position, which must be the start of the
  // file; its path names the archive in error messages.
  explicit ZipWriter(platform::File& out, ZipWriterOptions options = {});
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // The directory entry `name` (written with a trailing "/"). `perm` holds the permission bits
  // (07777).
  Result<void> AddDirectory(const EntryName& name, uint32_t perm, int64_t mtime);
  // Starts a file entry whose data follows through Write or CopyFrom. `size_hint` (the size the
  // file had when examined) only decides whether the local header announces ZIP64 sizes.
  Result<void> BeginFile(const EntryName& name, uint32_t perm, int64_t mtime, uint64_t size_hint);
  // Starts a file entry that must take exactly `size` bytes: an entry ended with fewer or more
  // (by the next entry or Finish) fails the archive, so that a writer stopped half-way can
  // never leave a shorter file that looks whole.
  Result<void> BeginSizedFile(const EntryName& name, uint32_t perm, int64_t mtime, uint64_t size);
  Result<void> Write(const void* data, size_t size);
  // Appends `bytes`, whose CRC-32 the caller already has, to the current entry; a large run is
  // written straight from the caller's memory instead of through the buffer.
  Result<void> WriteKnown(std::string_view bytes, uint32_t crc);
  // Streams the rest of `in` into the current entry.
  Result<void> CopyFrom(platform::File& in);
  // The file entry `name` holding the bytes of the file at `path`, with the permission bits and
  // time of `info`, its status.
  Result<void> AddFile(const EntryName& name, const std::string& path,
                       const platform::FileInfo& info);
  // Ends the pending entry, writes the central directory and the end records, and flushes.
  Result<void> Finish();

 private:
  struct Entry {
    std::string name;
    uint16_t flags;
    uint16_t dosTime;
    uint16_t dosDate;
    uint32_t unix_time;
    uint32_t externalAttrs;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    bool is_dir;
    bool zip64_local = false;
    std::optional<uint64_t> promised;  // the size a sized entry must reach
  };

  Result<void> BeginEntry(const std::string& name, uint32_t mode, int64_t mtime, bool is_dir,
                          bool zip64_local);
  Result<void> EndPendingEntry();
  Result<void> put(const void* data, size_t size);
  Result<void> flush();
  Result<void> WriteCentralDirectory();

  platform::File& out_;
  ZipWriterOptions options_;
  std::vector<unsigned char> buf_;
  size_t used_ = 0;
  uint64_t written_ = 0;  // archive bytes produced so far, buffered ones included
  std::vector<Entry> entries_;
  bool pending_ = false;  // the last entry is a file still taking data
  bool finished_ = false;
  std::optional<Error> error_;  // the first write failure; every later call returns it
};

}  // namespace quelora::util
