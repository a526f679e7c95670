#include "util/zip_extract.hpp"

#include <zip.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/file.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/shown_text.hpp"
#include "util/zip_format.hpp"
#include "util/zip_source.hpp"

namespace quelora::util {
namespace {

using namespace zipformat;

struct EntryMode {
  bool isDir = false;
  bool isSymlink = false;
  uint32_t perm = 0;
};

// The entry's kind and permission bits from its host system and external attributes. Only
// Unix-like and MS-DOS-like hosts say anything; other hosts give no permission bits.
EntryMode entryMode(const std::string& name, uint8_t opsys, uint32_t attrs) {
  EntryMode m;
  switch (opsys) {
    case kCreatorUnix:
    case kCreatorMacOsx: {
      const uint32_t unix_mode = attrs >> 16;
      m.perm = unix_mode & 0777;
      m.isDir = (unix_mode & kUnixTypeMask) == kUnixDir;
      m.isSymlink = (unix_mode & kUnixTypeMask) == kUnixLink;
      break;
    }
    case kCreatorFat:
    case kCreatorNtfs:
    case kCreatorVfat:
      m.isDir = (attrs & kMsdosDir) != 0;
      m.perm = m.isDir ? 0777 : 0666;
      if ((attrs & kMsdosReadOnly) != 0) m.perm &= ~0222;
      break;
    default:
      break;
  }
  if (!name.empty() && name.back() == '/') m.isDir = true;
  return m;
}

struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Errors of the file system as a whole: every later entry would fail the same way.
bool endsTheArchive(int err) {
#ifdef EDQUOT  // POSIX only: mingw's errno has none (Windows' quota error arrives as EIO)
  if (err == EDQUOT) return true;
#endif
  return err == ENOSPC || err == EROFS || err == EIO || err == EFBIG;
}

// An entry's outcome: written, skipped for `reason`, or a failure that ends the archive.
struct EntryOutcome {
  std::optional<Error> skip;
  std::optional<Error> fatal;
};

EntryOutcome skipped(Error e) { return {std::move(e), std::nullopt}; }
EntryOutcome fatal(Error e) { return {std::nullopt, std::move(e)}; }

EntryOutcome writeEntry(zip_t* za, zip_uint64_t index, const std::string& path, uint32_t perm,
                        const ZipLimits& limits, ZipExtraction& done) {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za, index, 0));
  if (!entry) return skipped(Error("zip: " + std::string(zip_strerror(za))));
  // No following of a link planted at the entry's place: it could point anywhere.
  auto file = platform::File::Create(path, platform::CreateMode::Replace, perm);
  if (!file) {
    return endsTheArchive(base::ErrorNumber(file.error())) ? fatal(std::move(file.error()))
                                                           : skipped(std::move(file.error()));
  }
  std::vector<char> buf(64 * 1024);
  EntryOutcome outcome;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buf.data(), buf.size());
    if (n < 0) {
      outcome = skipped(Error("zip: " + std::string(zip_file_strerror(entry.get()))));
      break;
    }
    if (n == 0) break;
    const auto got = static_cast<uint64_t>(n);
    // Counted as written, whatever the archive declared: entries may share their data.
    if (got > limits.max_bytes - done.bytes) {
      outcome = fatal(Error("more than " + std::to_string(limits.max_bytes) + " bytes to extract",
                            ZipLimitReached{}));
      break;
    }
    if (auto w = file->WriteAll({buf.data(), static_cast<size_t>(n)}); !w) {
      outcome = fatal(w.error());
      break;
    }
    done.bytes += got;
  }
  if (auto closed = file->Close(); !closed && !outcome.skip && !outcome.fatal) {
    outcome = fatal(closed.error());
  }
  // Damaged data is not left behind as if it were the entry.
  if (outcome.skip || outcome.fatal) (void)platform::RemoveFile(path);
  return outcome;
}

// The sum of the sizes the entries declare, saturating.
uint64_t declaredBytes(zip_t* za, zip_int64_t count) {
  uint64_t sum = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    if ((st.valid & ZIP_STAT_SIZE) == 0) continue;
    sum = st.size > std::numeric_limits<uint64_t>::max() - sum
              ? std::numeric_limits<uint64_t>::max()
              : sum + st.size;
  }
  return sum;
}

}  // namespace

Result<ZipExtraction> ExtractZip(const std::string& zip_path, const std::string& dest_dir,
                                 std::ostream& out, const ZipLimits& limits) {
  out << "Extraction of " << ShownText(zip_path, out) << " started!\n";
  Result<ZipArchive> archive = OpenZipArchive(zip_path);
  if (!archive) return Fail(archive.error());
  const ZipArchive& za = *archive;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return Fail("zip: " + std::string(zip_strerror(za.get())));
  if (static_cast<uint64_t>(count) > limits.max_entries) {
    return Fail(Error("more than " + std::to_string(limits.max_entries) + " entries",
                      ZipLimitReached{false}));
  }
  if (declaredBytes(za.get(), count) > limits.max_bytes) {
    return Fail(Error("more than " + std::to_string(limits.max_bytes) + " bytes to extract",
                      ZipLimitReached{}));
  }
  (void)MakeDirAll(dest_dir, 0755);  // a failure shows up when the entries are written

  ZipExtraction done;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
    if (raw_name == nullptr) return Fail("zip: " + std::string(zip_strerror(za.get())));
    const std::string name(raw_name);
    // Textual join: a leading "/" in the name must not make the path absolute.
    const std::string path = JoinPath(dest_dir, name);
    if (!IsWithin(dest_dir, path)) {
      done.skipped.push_back({name, Error(path + ": Illegal file path")});
      continue;
    }

    zip_uint8_t opsys = 0;
    zip_uint32_t attrs = 0;
    zip_file_get_external_attributes(za.get(), index, 0, &opsys, &attrs);
    const EntryMode mode = entryMode(name, opsys, attrs);
    if (mode.isSymlink) {
      done.skipped.push_back({name, Error(path + ": symbolic links are not extracted")});
      continue;
    }

    // The owner keeps the access that reading, re-extracting and removing the files needs.
    if (mode.isDir) {
      if (auto r = MakeDirAll(path, mode.perm | 0700, 0755); !r) {
        done.skipped.push_back({name, r.error()});
        continue;
      }
    } else {
      if (auto r = MakeDirAll(DirName(path), 0755); !r) {
        done.skipped.push_back({name, r.error()});
        continue;
      }
      EntryOutcome w = writeEntry(za.get(), index, path, mode.perm | 0600, limits, done);
      if (w.fatal) return Fail(std::move(*w.fatal));
      if (w.skip) {
        done.skipped.push_back({name, std::move(*w.skip)});
        continue;
      }
    }
    ++done.extracted;
    out << "Extracting file: " << ShownText(name, out) << "\n";
  }
  out << "Extraction of " << ShownText(zip_path, out) << " finished!\n";
  return done;
}

}  // namespace quelora::util
