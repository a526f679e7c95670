#include "util/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/fd.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/zip_format.hpp"

namespace quelora::util {
namespace {

using namespace zipformat;

struct EntryMode {
  bool isDir = false;
  bool isSymlink = false;
  mode_t perm = 0;
};

// The entry's kind and permission bits from its host system and external attributes. Only
// Unix-like and MS-DOS-like hosts say anything; other hosts give no permission bits.
EntryMode entryMode(const std::string& name, uint8_t opsys, uint32_t attrs) {
  EntryMode m;
  switch (opsys) {
    case kCreatorUnix:
    case kCreatorMacOsx: {
      const uint32_t unixMode = attrs >> 16;
      m.perm = unixMode & 0777;
      m.isDir = (unixMode & S_IFMT) == S_IFDIR;
      m.isSymlink = (unixMode & S_IFMT) == S_IFLNK;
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

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

Result<void> writeEntry(zip_t* za, zip_uint64_t index, const std::string& path, mode_t perm) {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za, index, 0));
  if (!entry) return Fail("zip: " + std::string(zip_strerror(za)));
  // No following of a link planted at the entry's place: it could point anywhere.
  platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, perm));
  if (!fd.valid()) return Fail(base::PathError("open", path, errno));
  std::vector<char> buf(64 * 1024);
  Result<void> result;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buf.data(), buf.size());
    if (n < 0) {
      result = Fail("zip: " + std::string(zip_file_strerror(entry.get())));
      break;
    }
    if (n == 0) break;
    result = platform::WriteAll(fd.get(), {buf.data(), static_cast<size_t>(n)}, path);
    if (!result) break;
  }
  if (auto closed = fd.Close(path); !closed && result) result = closed;
  return result;
}

}  // namespace

Result<void> ExtractZip(const std::string& zipPath, const std::string& destDir, std::ostream& out) {
  out << "Extraction of " << zipPath << " started!\n";
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> za(zip_open(zipPath.c_str(), ZIP_RDONLY, &code));
  if (!za) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    Error e("open " + zipPath + ": " + zip_error_strerror(&err));
    zip_error_fini(&err);
    return Fail(e);
  }
  (void)MakeDirAll(destDir, 0755);  // a failure shows up when the entries are written

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
    if (rawName == nullptr) return Fail("zip: " + std::string(zip_strerror(za.get())));
    const std::string name(rawName);
    // Textual join: a leading "/" in the name must not make the path absolute.
    const std::string path = JoinPath(destDir, name);
    if (!IsWithin(destDir, path)) return Fail(path + ": Illegal file path");

    zip_uint8_t opsys = 0;
    zip_uint32_t attrs = 0;
    zip_file_get_external_attributes(za.get(), index, 0, &opsys, &attrs);
    const EntryMode mode = entryMode(name, opsys, attrs);
    // A link could point anywhere, and later entries would be written through it.
    if (mode.isSymlink) return Fail(path + ": Illegal file path");

    // The owner keeps the access that reading, re-extracting and removing the files needs.
    if (mode.isDir) {
      if (auto r = MakeDirAll(path, mode.perm | 0700, 0755); !r) return r;
    } else {
      if (auto r = MakeDirAll(DirName(path), 0755); !r) return r;
      if (auto w = writeEntry(za.get(), index, path, mode.perm | 0600); !w) return w;
    }
    out << "Extracting file: " << name << "\n";
  }
  out << "Extraction of " << zipPath << " finished!\n";
  return {};
}

}  // namespace quelora::util
