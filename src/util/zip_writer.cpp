#include "util/zip_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/fd.hpp"
#include "util/file.hpp"
#include "util/utf8.hpp"
#include "util/zip_format.hpp"

namespace quelora::util {
namespace {

using namespace zipformat;

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kDataDescriptorSig = 0x08074b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;

constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kVersion20 = 20;
constexpr uint16_t kVersion45 = 45;  // ZIP64
constexpr uint16_t kExtTimestampId = 0x5455;
constexpr uint16_t kZip64ExtraId = 0x0001;

constexpr uint64_t kMax32 = 0xffffffffu;
constexpr uint64_t kMax16 = 0xffffu;

// Little-endian field builder for headers.
class Bytes {
 public:
  Bytes& u16(uint64_t v) {
    s_.push_back(static_cast<unsigned char>(v));
    s_.push_back(static_cast<unsigned char>(v >> 8));
    return *this;
  }
  Bytes& u32(uint64_t v) {
    for (int i = 0; i < 4; ++i) s_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  Bytes& u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) s_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  Bytes& raw(const std::string& v) {
    s_.insert(s_.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& raw(const Bytes& v) {
    s_.insert(s_.end(), v.s_.begin(), v.s_.end());
    return *this;
  }
  const unsigned char* data() const { return s_.data(); }
  size_t size() const { return s_.size(); }

 private:
  std::vector<unsigned char> s_;
};

bool isAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// MS-DOS date and time of a Unix time, in UTC, clamped to the range the format can hold.
void dosTime(int64_t unixTime, uint16_t* time, uint16_t* date) {
  std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
    *time = 0;
    *date = (1 << 5) | 1;  // 1980-01-01
    return;
  }
  if (tm.tm_year > 80 + 127) {
    *time = (23 << 11) | (59 << 5) | (58 / 2);
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  *date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

Bytes extTimestamp(uint32_t unixTime) {
  Bytes b;
  b.u16(kExtTimestampId).u16(5);
  b.raw(std::string(1, '\x01'));  // only the modification time follows
  b.u32(unixTime);
  return b;
}

}  // namespace

ZipWriter::ZipWriter(int fd, std::string path, ZipWriterOptions options)
    : fd_(fd), path_(std::move(path)), options_(options) {
  buf_.resize(std::max<size_t>(options_.bufferSize, 512));
}

Result<void> ZipWriter::flush() {
  if (error_) return Fail(*error_);
  auto written =
      platform::WriteAll(fd_, {reinterpret_cast<const char*>(buf_.data()), used_}, path_);
  if (!written) {
    error_ = written.error();
    return written;
  }
  used_ = 0;
  return {};
}

Result<void> ZipWriter::put(const void* data, size_t size) {
  if (error_) return Fail(*error_);
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    if (used_ == buf_.size()) {
      if (auto f = flush(); !f) return f;
    }
    const size_t n = std::min(size, buf_.size() - used_);
    std::memcpy(buf_.data() + used_, p, n);
    used_ += n;
    p += n;
    size -= n;
    written_ += n;
  }
  return {};
}

Result<void> ZipWriter::beginEntry(const std::string& name, uint32_t mode, int64_t mtime,
                                   bool isDir, bool zip64Local) {
  if (error_) return Fail(*error_);
  if (finished_) return Fail("zip: write to a finished archive");
  if (auto e = endPendingEntry(); !e) return e;
  if (name.size() > kMax16) return Fail("zip: entry name too long: " + name.substr(0, 64) + "...");

  Entry e;
  e.name = name;
  e.isDir = isDir;
  e.zip64Local = zip64Local;
  e.flags = isDir ? 0 : kFlagDataDescriptor;
  if (!isAscii(name) && IsValidUtf8(name)) e.flags |= kFlagUtf8;
  dosTime(mtime, &e.dosTime, &e.dosDate);
  e.unixTime = static_cast<uint32_t>(mtime);
  const uint32_t perm = mode & 07777;
  e.externalAttrs = ((isDir ? S_IFDIR : S_IFREG) | perm) << 16;
  if (isDir) e.externalAttrs |= kMsdosDir;
  if ((perm & 0200) == 0) e.externalAttrs |= kMsdosReadOnly;
  e.offset = written_;

  Bytes extra = extTimestamp(e.unixTime);
  if (zip64Local) extra.u16(kZip64ExtraId).u16(16).u64(0).u64(0);
  Bytes h;
  h.u32(kLocalHeaderSig)
      .u16(zip64Local ? kVersion45 : kVersion20)
      .u16(e.flags)
      .u16(0)  // stored
      .u16(e.dosTime)
      .u16(e.dosDate)
      .u32(0)  // CRC-32: in the data descriptor (files) or none (directories)
      .u32(zip64Local ? kMax32 : 0)
      .u32(zip64Local ? kMax32 : 0)
      .u16(name.size())
      .u16(extra.size())
      .raw(name)
      .raw(extra);
  entries_.push_back(std::move(e));
  pending_ = !isDir;
  return put(h.data(), h.size());
}

Result<void> ZipWriter::endPendingEntry() {
  if (!pending_) return {};
  pending_ = false;
  const Entry& e = entries_.back();
  Bytes d;
  d.u32(kDataDescriptorSig).u32(e.crc);
  if (e.zip64Local) {
    d.u64(e.size).u64(e.size);
  } else {
    // A file that grew past 4 GiB after it was examined cannot be described here; the
    // central directory still records its real size through a ZIP64 field.
    d.u32(std::min(e.size, kMax32)).u32(std::min(e.size, kMax32));
  }
  return put(d.data(), d.size());
}

Result<void> ZipWriter::AddDirectory(const std::string& name, uint32_t perm, int64_t mtime) {
  return beginEntry(name, perm, mtime, true, false);
}

Result<void> ZipWriter::BeginFile(const std::string& name, uint32_t perm, int64_t mtime,
                                  uint64_t sizeHint) {
  return beginEntry(name, perm, mtime, false, options_.forceZip64 || sizeHint >= kMax32);
}

Result<void> ZipWriter::Write(const void* data, size_t size) {
  if (!pending_) return Fail("zip: no file entry open for writing");
  Entry& e = entries_.back();
  const auto* p = static_cast<const unsigned char*>(data);
  e.crc = static_cast<uint32_t>(crc32_z(e.crc, p, size));
  e.size += size;
  return put(data, size);
}

Result<void> ZipWriter::WriteKnown(std::string_view bytes, uint32_t crc) {
  if (error_) return Fail(*error_);
  if (!pending_) return Fail("zip: no file entry open for writing");
  Entry& e = entries_.back();
  e.crc = e.size == 0 ? crc : static_cast<uint32_t>(crc32_combine64(e.crc, crc, bytes.size()));
  e.size += bytes.size();
  // Small runs are gathered in the buffer; a run larger than it would only be copied through.
  if (bytes.size() < buf_.size() - used_) return put(bytes.data(), bytes.size());
  if (auto f = flush(); !f) return f;
  if (auto w = platform::WriteAll(fd_, bytes, path_); !w) {
    error_ = w.error();
    return w;
  }
  written_ += bytes.size();
  return {};
}

Result<void> ZipWriter::CopyFrom(int fd, const std::string& srcPath) {
  if (error_) return Fail(*error_);
  if (!pending_) return Fail("zip: no file entry open for writing");
  Entry& e = entries_.back();
  // Read straight into the output buffer: the data is copied once on the way in and once on
  // the way out, with the checksum taken while it sits in the buffer.
  for (;;) {
    if (used_ == buf_.size()) {
      if (auto f = flush(); !f) return f;
    }
    unsigned char* dst = buf_.data() + used_;
    const ssize_t n = ::read(fd, dst, buf_.size() - used_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(base::PathError("read", srcPath, errno));
    }
    if (n == 0) return {};
    const auto got = static_cast<size_t>(n);
    e.crc = static_cast<uint32_t>(crc32_z(e.crc, dst, got));
    e.size += got;
    used_ += got;
    written_ += got;
  }
}

Result<void> ZipWriter::AddItem(const std::string& name, const std::string& path,
                                const struct stat& st, std::optional<uint32_t> known_crc) {
  const int64_t mtime = st.st_mtim.tv_sec;
  if (S_ISDIR(st.st_mode)) return AddDirectory(name + "/", st.st_mode, mtime);
  if (auto h = BeginFile(name, st.st_mode, mtime, static_cast<uint64_t>(st.st_size)); !h) {
    return h;
  }
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(base::PathError("open", path, errno));
  struct stat now {};
  if (known_crc && ::fstat(fd.get(), &now) == 0 && S_ISREG(now.st_mode)) {
    return CopyKnown(fd.get(), path, static_cast<uint64_t>(now.st_size), *known_crc);
  }
  return CopyFrom(fd.get(), path);
}

Result<void> ZipWriter::CopyKnown(int fd, const std::string& srcPath, uint64_t size, uint32_t crc) {
  if (error_) return Fail(*error_);
  if (!pending_) return Fail("zip: no file entry open for writing");
  if (auto f = flush(); !f) return f;
  uint64_t copied = 0;
  while (copied < size) {
    const ssize_t n = ::copy_file_range(fd, nullptr, fd_, nullptr, size - copied, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                               errno == EOPNOTSUPP || errno == EBADF;
      if (copied == 0 && unsupported) return CopyFrom(fd, srcPath);
      error_ = base::PathError("copy", srcPath, errno);
      return Fail(*error_);
    }
    if (n == 0) {
      error_ = Error("zip: " + srcPath + " shrank while being packed");
      return Fail(*error_);
    }
    copied += static_cast<uint64_t>(n);
  }
  Entry& e = entries_.back();
  e.crc = e.size == 0 ? crc : static_cast<uint32_t>(crc32_combine64(e.crc, crc, size));
  e.size += size;
  written_ += size;
  return {};
}

Result<void> ZipWriter::writeCentralDirectory() {
  const bool force = options_.forceZip64;
  const uint64_t cdOffset = written_;
  for (const Entry& e : entries_) {
    const bool bigSize = force || e.size >= kMax32;
    const bool bigOffset = force || e.offset >= kMax32;
    Bytes extra = extTimestamp(e.unixTime);
    const bool zip64 = bigSize || bigOffset;
    if (zip64) {
      Bytes z;
      if (bigSize) z.u64(e.size).u64(e.size);
      if (bigOffset) z.u64(e.offset);
      extra.u16(kZip64ExtraId).u16(z.size()).raw(z);
    }
    const uint16_t version = (zip64 || e.zip64Local) ? kVersion45 : kVersion20;
    Bytes h;
    h.u32(kCentralHeaderSig)
        .u16((kCreatorUnix << 8) | version)
        .u16(version)
        .u16(e.flags)
        .u16(0)
        .u16(e.dosTime)
        .u16(e.dosDate)
        .u32(e.crc)
        .u32(bigSize ? kMax32 : e.size)
        .u32(bigSize ? kMax32 : e.size)
        .u16(e.name.size())
        .u16(extra.size())
        .u16(0)  // comment
        .u16(0)  // disk number
        .u16(0)  // internal attributes
        .u32(e.externalAttrs)
        .u32(bigOffset ? kMax32 : e.offset)
        .raw(e.name)
        .raw(extra);
    if (auto p = put(h.data(), h.size()); !p) return p;
  }
  const uint64_t cdSize = written_ - cdOffset;
  const uint64_t count = entries_.size();
  const bool zip64End = force || count >= kMax16 || cdSize >= kMax32 || cdOffset >= kMax32;
  Bytes end;
  if (zip64End) {
    const uint64_t recordOffset = written_;
    end.u32(kZip64EndSig)
        .u64(44)  // size of the rest of this record
        .u16((kCreatorUnix << 8) | kVersion45)
        .u16(kVersion45)
        .u32(0)
        .u32(0)
        .u64(count)
        .u64(count)
        .u64(cdSize)
        .u64(cdOffset);
    end.u32(kZip64LocatorSig).u32(0).u64(recordOffset).u32(1);
  }
  end.u32(kEndSig)
      .u16(0)
      .u16(0)
      .u16(zip64End ? kMax16 : count)
      .u16(zip64End ? kMax16 : count)
      .u32(zip64End ? kMax32 : cdSize)
      .u32(zip64End ? kMax32 : cdOffset)
      .u16(0);
  return put(end.data(), end.size());
}

Result<void> ZipWriter::Finish() {
  if (finished_) return error_ ? Result<void>(Fail(*error_)) : Result<void>();
  finished_ = true;
  if (auto e = endPendingEntry(); !e) return e;
  if (auto c = writeCentralDirectory(); !c) return c;
  return flush();
}

}  // namespace quelora::util
