#include "util/zip_read.hpp"

#include <zip.h>

#include <algorithm>
#include <new>

#include "util/zip_source.hpp"

namespace quelora::util {

struct ZipReader::Archive {
  explicit Archive(zip_t* z) : za(z) {}
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive() { zip_discard(za); }
  zip_t* za;
};

namespace {

struct ReadEntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ZipReader::ZipReader(std::string path, std::unique_ptr<Archive> archive,
                     std::vector<ZipEntry> entries)
    : path_(std::move(path)), archive_(std::move(archive)), entries_(std::move(entries)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::Open(const std::string& path) {
  Result<ZipArchive> opened = OpenZipArchive(path);
  if (!opened) return Fail(opened.error());
  zip_t* za = opened->release();
  auto archive = std::make_unique<Archive>(za);
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) return Fail("open " + path + ": " + zip_strerror(za));
  std::vector<ZipEntry> entries;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0) {
      return Fail("open " + path + ": " + zip_strerror(za));
    }
    entries.push_back({static_cast<uint64_t>(i), st.name,
                       (st.valid & ZIP_STAT_SIZE) != 0 ? static_cast<uint64_t>(st.size) : 0});
  }
  return ZipReader(path, std::move(archive), std::move(entries));
}

Result<std::string> ZipReader::Read(const ZipEntry& entry, uint64_t max_bytes) const {
  return ReadUpTo(entry, max_bytes, false);
}

Result<std::string> ZipReader::ReadStart(const ZipEntry& entry, uint64_t count) const {
  return ReadUpTo(entry, count, true);
}

Result<std::string> ZipReader::ReadUpTo(const ZipEntry& entry, uint64_t limit, bool cut) const {
  const std::string where = path_ + ": " + entry.name;
  auto too_large = [&] { return Fail(where + ": more than " + std::to_string(limit) + " bytes"); };
  if (!cut && entry.size > limit) return too_large();
  std::unique_ptr<zip_file_t, ReadEntryCloser> file(zip_fopen_index(archive_->za, entry.index, 0));
  if (!file) return Fail(where + ": " + zip_strerror(archive_->za));
  std::string bytes;
  // The declared size is a hint only: the data decides, and the limit holds whatever it says.
  bytes.reserve(
      static_cast<size_t>(std::min<uint64_t>(entry.size, std::min<uint64_t>(limit, 1 << 24))));
  char buf[64 * 1024];
  for (;;) {
    const uint64_t room = limit - bytes.size();
    const uint64_t want = cut ? std::min<uint64_t>(sizeof buf, room) : sizeof buf;
    if (want == 0) break;
    const zip_int64_t n = zip_fread(file.get(), buf, want);
    if (n < 0) return Fail(where + ": " + zip_file_strerror(file.get()));
    if (n == 0) break;
    if (static_cast<uint64_t>(n) > room) return too_large();
    try {
      bytes.append(buf, static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      return Fail(where + ": too large to read into memory");
    }
  }
  return bytes;
}

}  // namespace quelora::util
