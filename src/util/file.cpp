#include "util/file.hpp"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <streambuf>
#include <vector>

#include "platform/executable_path.hpp"
#include "platform/file.hpp"
#include "util/path.hpp"

namespace quelora::util {
namespace {

// Serialises every CopyFile of the process, so parallel collection jobs never interleave
// writes into the same target.
std::mutex g_copy_lock;

constexpr size_t kCopyBuffer = 256 * 1024;

Result<void> copyStream(platform::File& in, platform::File& out) {
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    auto n = in.Read(buf.data(), buf.size());
    if (!n) return Fail(std::move(n.error()));
    if (*n == 0) return {};
    if (auto w = out.WriteAll({buf.data(), *n}); !w) return w;
  }
}

Error notRegular(const std::string& path) { return Error("read " + path + ": not a regular file"); }

// Opens `path` without waiting and gives its status (links followed).
Result<platform::File> openNoWait(const std::string& path, platform::FileInfo& info) {
  auto file = platform::File::OpenForReading(path);
  if (!file) return file;
  auto got = file->Info();
  if (!got) return Fail(base::PathError("stat", path, base::ErrorNumber(got.error())));
  info = *got;
  return file;
}

// openNoWait for a regular file only; a directory is "is a directory".
Result<platform::File> openRegular(const std::string& path) {
  platform::FileInfo info;
  Result<platform::File> file = openNoWait(path, info);
  if (file && info.IsDir()) return Fail(base::PathError("read", path, EISDIR));
  if (file && !info.IsRegular()) return Fail(notRegular(path));
  return file;
}

// The bytes of an open file as a standard input stream.
class FileStreamBuf final : public std::streambuf {
 public:
  explicit FileStreamBuf(platform::File file) : file_(std::move(file)), buf_(64 * 1024) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    auto n = file_.Read(buf_.data(), buf_.size());
    if (!n || *n == 0) return traits_type::eof();
    setg(buf_.data(), buf_.data(), buf_.data() + *n);
    return traits_type::to_int_type(*gptr());
  }

  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    using From = platform::File::From;
    // The file's position is past what the buffer still holds.
    if (dir == std::ios_base::cur) off -= egptr() - gptr();
    const From from = dir == std::ios_base::beg   ? From::Start
                      : dir == std::ios_base::cur ? From::Current
                                                  : From::End;
    auto at = file_.Seek(static_cast<int64_t>(off), from);
    setg(buf_.data(), buf_.data(), buf_.data());
    if (!at) return pos_type(off_type(-1));
    return pos_type(static_cast<off_type>(*at));
  }

  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

 private:
  platform::File file_;
  std::vector<char> buf_;
};

class FileInputStream final : public std::istream {
 public:
  explicit FileInputStream(platform::File file) : std::istream(nullptr), buf_(std::move(file)) {
    rdbuf(&buf_);
  }

 private:
  FileStreamBuf buf_;
};

}  // namespace

bool IsSpecialFile(const std::string& path) {
  auto info = platform::Stat(path);
  return info && info->IsSpecial();
}

Result<std::string> ReadWholeFile(const std::string& path, size_t max_bytes) {
  platform::FileInfo info;
  Result<platform::File> opened = openNoWait(path, info);
  if (!opened) return Fail(std::move(opened.error()));
  if (!info.IsRegular()) return Fail(notRegular(path));
  auto too_large = [&] {
    return Fail(
        Error("read " + path + ": file is larger than " + std::to_string(max_bytes) + " bytes"));
  };
  if (info.size > max_bytes) return too_large();
  std::string content;
  content.reserve(static_cast<size_t>(info.size));
  char buf[64 * 1024];
  for (;;) {
    auto n = opened->Read(buf, sizeof buf);
    if (!n) return Fail(std::move(n.error()));
    if (*n == 0) return content;
    // The file may grow while it is read.
    if (*n > max_bytes - content.size()) return too_large();
    content.append(buf, *n);
  }
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  auto info = platform::Stat(path);
  return info && !info->IsDir();
}

bool DirExists(const std::string& path) {
  if (path.empty()) return false;
  auto info = platform::Stat(path);
  return info && info->IsDir();
}

bool IsWritableDir(const std::string& path) {
  return DirExists(path) && platform::CanCreateIn(path);
}

Result<std::string> ResolveBesideExecutable(const std::string& path) {
  if (IsAbsPath(path)) return path;
  auto exe = platform::ExecutablePath();
  if (!exe) return Fail(exe.error());
  return JoinPath(DirName(*exe), path);
}

Result<void> CopyFile(const std::string& src, const std::string& dst,
                      const std::function<void(const std::string&)>& on_replace) {
  std::lock_guard lock(g_copy_lock);
  Result<platform::File> in = openRegular(src);
  if (!in) return Fail(std::move(in.error()));
  if (on_replace && FileExists(dst)) on_replace(dst);
  auto out = platform::File::Create(dst, platform::CreateMode::Truncate, 0666);
  if (!out) return Fail(std::move(out.error()));
  Result<void> copied = copyStream(*in, *out);
  if (copied) copied = out->Sync();
  if (auto closed = out->Close(); copied && !closed) copied = Fail(std::move(closed.error()));
  // What was cut short is no copy: it must not pass for one.
  if (!copied) (void)platform::RemoveFile(dst);
  return copied;
}

Result<void> MakeDirAll(const std::string& path, unsigned mode) {
  return MakeDirAll(path, mode, mode);
}

Result<void> MakeDirAll(const std::string& path, unsigned mode, unsigned parent_mode) {
  if (path.empty()) return Fail("mkdir: empty path");
  auto made = platform::MakeDir(path, mode);
  if (made) return {};
  int err = base::ErrorNumber(made.error());
  if (err == ENOENT) {
    const std::string parent = DirName(path);
    if (parent != path) {
      if (auto up = MakeDirAll(parent, parent_mode, parent_mode); !up) return up;
      made = platform::MakeDir(path, mode);
      if (made) return {};
      err = base::ErrorNumber(made.error());
    }
  }
  if (err == EEXIST && DirExists(path)) return {};
  if (err == EEXIST) err = ENOTDIR;
  return Fail(base::PathError("mkdir", path, err));
}

Result<void> RemoveDirIfExists(const std::string& path) {
  if (!DirExists(path)) return {};
  return platform::RemoveTree(path);
}

Result<void> RemoveFileIfExists(const std::string& path) {
  if (!FileExists(path)) return {};
  return platform::RemoveFile(path);
}

Result<std::unique_ptr<std::istream>> OpenFileForReading(const std::string& path) {
  // Checked through the open file, so that a FIFO or device is refused without waiting.
  auto file = openRegular(path);
  if (!file) return Fail(std::move(file.error()));
  return std::unique_ptr<std::istream>(std::make_unique<FileInputStream>(std::move(*file)));
}

}  // namespace quelora::util
