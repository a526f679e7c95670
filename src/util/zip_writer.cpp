#include "util/zip_writer.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/time.hpp"
#include "util/file_crc.hpp"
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
  Bytes& U8(uint64_t v) {
    s_.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Bytes& U16(uint64_t v) {
    s_.push_back(static_cast<unsigned char>(v));
    s_.push_back(static_cast<unsigned char>(v >> 8));
    return *this;
  }
  Bytes& U32(uint64_t v) {
    for (int i = 0; i < 4; ++i) s_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  Bytes& U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) s_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  Bytes& Raw(const std::string& v) {
    s_.insert(s_.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& Raw(const Bytes& v) {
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
void dosTime(int64_t unix_time, uint16_t* time, uint16_t* date) {
  const std::optional<std::tm> utc = platform::UtcTime(static_cast<std::time_t>(unix_time));
  if (!utc || utc->tm_year < 80) {
    *time = 0;
    *date = (1 << 5) | 1;  // 1980-01-01
    return;
  }
  const std::tm& tm = *utc;
  if (tm.tm_year > 80 + 127) {
    *time = (23 << 11) | (59 << 5) | (58 / 2);
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  *date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

Bytes extTimestamp(uint32_t unix_time) {
  Bytes b;
  b.U16(kExtTimestampId).U16(5);
  b.U8(0x01);  // only the modification time follows
  b.U32(unix_time);
  return b;
}

}  // namespace

ZipWriter::ZipWriter(platform::File& out, ZipWriterOptions options) : out_(out), options_(options) {
  buf_.resize(std::max<size_t>(options_.bufferSize, 512));
}

Result<void> ZipWriter::flush() {
  if (error_) return Fail(*error_);
  auto written = out_.WriteAll({reinterpret_cast<const char*>(buf_.data()), used_});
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

Result<void> ZipWriter::BeginEntry(const std::string& name, uint32_t mode, int64_t mtime,
                                   bool is_dir, bool zip64_local) {
  if (error_) return Fail(*error_);
  if (finished_) return Fail("zip: write to a finished archive");
  if (auto e = EndPendingEntry(); !e) return e;
  if (name.size() > kMax16) return Fail("zip: entry name too long: " + name.substr(0, 64) + "...");

  Entry e;
  e.name = name;
  e.is_dir = is_dir;
  e.zip64_local = zip64_local;
  e.flags = is_dir ? 0 : kFlagDataDescriptor;
  if (!isAscii(name) && IsValidUtf8(name)) e.flags |= kFlagUtf8;
  dosTime(mtime, &e.dosTime, &e.dosDate);
  e.unix_time = static_cast<uint32_t>(mtime);
  const uint32_t perm = mode & 07777;
  e.externalAttrs = ((is_dir ? kUnixDir : kUnixFile) | perm) << 16;
  if (is_dir) e.externalAttrs |= kMsdosDir;
  if ((perm & 0200) == 0) e.externalAttrs |= kMsdosReadOnly;
  e.offset = written_;

  Bytes extra = extTimestamp(e.unix_time);
  if (zip64_local) extra.U16(kZip64ExtraId).U16(16).U64(0).U64(0);
  Bytes h;
  h.U32(kLocalHeaderSig)
      .U16(zip64_local ? kVersion45 : kVersion20)
      .U16(e.flags)
      .U16(0)  // stored
      .U16(e.dosTime)
      .U16(e.dosDate)
      .U32(0)  // CRC-32: in the data descriptor (files) or none (directories)
      .U32(zip64_local ? kMax32 : 0)
      .U32(zip64_local ? kMax32 : 0)
      .U16(name.size())
      .U16(extra.size())
      .Raw(name)
      .Raw(extra);
  entries_.push_back(std::move(e));
  pending_ = !is_dir;
  return put(h.data(), h.size());
}

Result<void> ZipWriter::EndPendingEntry() {
  if (!pending_) return {};
  pending_ = false;
  const Entry& e = entries_.back();
  if (e.promised && e.size != *e.promised) {
    error_ = Error("zip: entry " + e.name + " is " + std::to_string(e.size) + " bytes, " +
                   std::to_string(*e.promised) + " announced");
    return Fail(*error_);
  }
  Bytes d;
  d.U32(kDataDescriptorSig).U32(e.crc);
  if (e.zip64_local) {
    d.U64(e.size).U64(e.size);
  } else {
    // A file that grew past 4 GiB after it was examined cannot be described here; the
    // central directory still records its real size through a ZIP64 field.
    d.U32(std::min(e.size, kMax32)).U32(std::min(e.size, kMax32));
  }
  return put(d.data(), d.size());
}

Result<void> ZipWriter::AddDirectory(const EntryName& name, uint32_t perm, int64_t mtime) {
  return BeginEntry(name.str() + "/", perm, mtime, true, false);
}

Result<void> ZipWriter::BeginFile(const EntryName& name, uint32_t perm, int64_t mtime,
                                  uint64_t size_hint) {
  return BeginEntry(name.str(), perm, mtime, false, options_.forceZip64 || size_hint >= kMax32);
}

Result<void> ZipWriter::BeginSizedFile(const EntryName& name, uint32_t perm, int64_t mtime,
                                       uint64_t size) {
  if (auto begun = BeginFile(name, perm, mtime, size); !begun) return begun;
  entries_.back().promised = size;
  return {};
}

Result<void> ZipWriter::Write(const void* data, size_t size) {
  if (!pending_) return Fail("zip: no file entry open for writing");
  Entry& e = entries_.back();
  e.crc = Crc32(e.crc, std::string_view(static_cast<const char*>(data), size));
  e.size += size;
  return put(data, size);
}

Result<void> ZipWriter::WriteKnown(std::string_view bytes, uint32_t crc) {
  if (error_) return Fail(*error_);
  if (!pending_) return Fail("zip: no file entry open for writing");
  Entry& e = entries_.back();
  e.crc = e.size == 0 ? crc : Crc32Combine(e.crc, crc, bytes.size());
  e.size += bytes.size();
  // Small runs are gathered in the buffer; a run larger than it would only be copied through.
  if (bytes.size() < buf_.size() - used_) return put(bytes.data(), bytes.size());
  if (auto f = flush(); !f) return f;
  if (auto w = out_.WriteAll(bytes); !w) {
    error_ = w.error();
    return w;
  }
  written_ += bytes.size();
  return {};
}

Result<void> ZipWriter::CopyFrom(platform::File& in) {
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
    auto n = in.Read(dst, buf_.size() - used_);
    if (!n) return Fail(std::move(n.error()));
    if (*n == 0) return {};
    const size_t got = *n;
    e.crc = Crc32(e.crc, std::string_view(reinterpret_cast<const char*>(dst), got));
    e.size += got;
    used_ += got;
    written_ += got;
  }
}

Result<void> ZipWriter::AddFile(const EntryName& name, const std::string& path,
                                const platform::FileInfo& info) {
  if (auto h = BeginFile(name, info.permissions, info.mtime, info.size); !h) return h;
  auto in = platform::File::OpenForReading(path);
  if (!in) return Fail(std::move(in.error()));
  return CopyFrom(*in);
}

Result<void> ZipWriter::WriteCentralDirectory() {
  const bool force = options_.forceZip64;
  const uint64_t cd_offset = written_;
  for (const Entry& e : entries_) {
    const bool big_size = force || e.size >= kMax32;
    const bool big_offset = force || e.offset >= kMax32;
    Bytes extra = extTimestamp(e.unix_time);
    const bool zip64 = big_size || big_offset;
    if (zip64) {
      Bytes z;
      if (big_size) z.U64(e.size).U64(e.size);
      if (big_offset) z.U64(e.offset);
      extra.U16(kZip64ExtraId).U16(z.size()).Raw(z);
    }
    const uint16_t version = (zip64 || e.zip64_local) ? kVersion45 : kVersion20;
    Bytes h;
    h.U32(kCentralHeaderSig)
        .U16((kCreatorUnix << 8) | version)
        .U16(version)
        .U16(e.flags)
        .U16(0)
        .U16(e.dosTime)
        .U16(e.dosDate)
        .U32(e.crc)
        .U32(big_size ? kMax32 : e.size)
        .U32(big_size ? kMax32 : e.size)
        .U16(e.name.size())
        .U16(extra.size())
        .U16(0)  // comment
        .U16(0)  // disk number
        .U16(0)  // internal attributes
        .U32(e.externalAttrs)
        .U32(big_offset ? kMax32 : e.offset)
        .Raw(e.name)
        .Raw(extra);
    if (auto p = put(h.data(), h.size()); !p) return p;
  }
  const uint64_t cd_size = written_ - cd_offset;
  const uint64_t count = entries_.size();
  const bool zip64_end = force || count >= kMax16 || cd_size >= kMax32 || cd_offset >= kMax32;
  Bytes end;
  if (zip64_end) {
    const uint64_t record_offset = written_;
    end.U32(kZip64EndSig)
        .U64(44)  // size of the rest of this record
        .U16((kCreatorUnix << 8) | kVersion45)
        .U16(kVersion45)
        .U32(0)
        .U32(0)
        .U64(count)
        .U64(count)
        .U64(cd_size)
        .U64(cd_offset);
    end.U32(kZip64LocatorSig).U32(0).U64(record_offset).U32(1);
  }
  end.U32(kEndSig)
      .U16(0)
      .U16(0)
      .U16(zip64_end ? kMax16 : count)
      .U16(zip64_end ? kMax16 : count)
      .U32(zip64_end ? kMax32 : cd_size)
      .U32(zip64_end ? kMax32 : cd_offset)
      .U16(0);
  return put(end.data(), end.size());
}

Result<void> ZipWriter::Finish() {
  if (finished_) return error_ ? Result<void>(Fail(*error_)) : Result<void>();
  finished_ = true;
  if (auto e = EndPendingEntry(); !e) return e;
  if (auto c = WriteCentralDirectory(); !c) return c;
  return flush();
}

}  // namespace quelora::util
