#include "util/zip_source.hpp"

#include <zip.h>

#include <cerrno>

#include "base/path_error.hpp"
#include "platform/file.hpp"

namespace quelora::util {
namespace {

// The state of one archive's source: the open file, its size and where libzip reads.
struct FileSource {
  platform::File file;
  uint64_t size = 0;
  uint64_t at = 0;
  zip_error_t error;
};

bool seekTo(FileSource& s, uint64_t offset) {
  if (!s.file.Seek(static_cast<int64_t>(offset), platform::File::From::Start)) {
    zip_error_set(&s.error, ZIP_ER_SEEK, EIO);
    return false;
  }
  s.at = offset;
  return true;
}

zip_int64_t fileSourceCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& s = *static_cast<FileSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      return seekTo(s, 0) ? 0 : -1;
    case ZIP_SOURCE_READ: {
      auto* out = static_cast<char*>(data);
      zip_uint64_t got = 0;
      while (got < len) {
        Result<size_t> n = s.file.Read(out + got, static_cast<size_t>(len - got));
        if (!n) {
          zip_error_set(&s.error, ZIP_ER_READ, base::ErrorNumber(n.error()));
          return -1;
        }
        if (*n == 0) break;
        got += *n;
      }
      s.at += got;
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s.error);
      delete &s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(s.at, s.size, data, len, &s.error);
      if (to < 0) return -1;
      return seekTo(s, static_cast<uint64_t>(to)) ? 0 : -1;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s.at);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

void ZipArchiveCloser::operator()(struct zip* za) const {
  if (za != nullptr) zip_discard(za);
}

Result<ZipArchive> OpenZipArchive(const std::string& path) {
  Result<platform::File> file = platform::File::OpenForReading(path);
  if (!file) return Fail(file.error());
  Result<platform::FileInfo> info = file->Info();
  if (!info) return Fail(base::PathError("open", path, base::ErrorNumber(info.error())));
  // libzip would wait on a FIFO for a writer, or read a device without end.
  if (!info->IsRegular()) return Fail("open " + path + ": not a regular file");

  auto* state = new FileSource{std::move(*file), info->size, 0, {}};
  zip_error_init(&state->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(fileSourceCallback, state, &error);
  if (source == nullptr) {
    zip_error_fini(&state->error);
    delete state;
    Error e("open " + path + ": " + zip_error_strerror(&error));
    zip_error_fini(&error);
    return Fail(e);
  }
  zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (za == nullptr) {
    zip_source_free(source);  // frees the state too
    Error e("open " + path + ": " + zip_error_strerror(&error));
    zip_error_fini(&error);
    return Fail(e);
  }
  zip_error_fini(&error);
  return ZipArchive(za);
}

}  // namespace quelora::util
