#include "webbuild/sourcemap.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/path_error.hpp"
#include "platform/file.hpp"
#include "util/path.hpp"
#include "util/str.hpp"
#include "util/utf8.hpp"

namespace quelora::webbuild {
namespace {

// White space as Unicode defines it (the Latin-1 spaces and the separators of category Z).
bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  size_t begin = 0, end = 0;
  bool seen = false;
  for (size_t i = 0; i < s.size();) {
    size_t width = 1;
    const char32_t r = util::DecodeRune(s, i, width);
    if (!isSpaceRune(r)) {
      if (!seen) begin = i;
      seen = true;
      end = i + width;
    }
    i += width;
  }
  return seen ? s.substr(begin, end - begin) : std::string_view();
}

// Reads lines the way the scan needs them: "\n" ends a line, a "\r" before it is dropped, a
// last line without terminator counts. A line longer than the limit, or a read error, ends
// the reading as if the file ended there.
class LineReader {
 public:
  explicit LineReader(platform::File& f) : f_(f) {}

  bool Next(std::string& line) {
    line.clear();
    if (done_) return false;
    for (;;) {
      if (pos_ == len_) {
        const Result<size_t> got = f_.Read(buf_.data(), buf_.size());
        len_ = got.value_or(0);
        pos_ = 0;
        if (!got) error_ = got.error();
        if (len_ == 0) {
          done_ = true;
          // A read error ends quietly; a last line without terminator is still a line.
          if (!got || line.empty()) return false;
          if (line.size() > kSourceMapLineLimit - 1) return false;
          if (line.back() == '\r') line.pop_back();
          return true;
        }
      }
      const char* start = buf_.data() + pos_;
      const size_t avail = len_ - pos_;
      const void* nl = std::memchr(start, '\n', avail);
      const size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : avail;
      line.append(start, take);
      pos_ += take;
      // The line's bytes and its "\n" must fit the limit.
      if (line.size() > kSourceMapLineLimit - 1) {
        done_ = true;
        return false;
      }
      if (nl) {
        ++pos_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
    }
  }

  // The read error that ended the lines, if one did.
  const std::optional<Error>& ReadError() const { return error_; }

 private:
  platform::File& f_;
  std::vector<char> buf_ = std::vector<char>(64 * 1024);
  size_t pos_ = 0, len_ = 0;
  bool done_ = false;
  std::optional<Error> error_;
};

}  // namespace

std::string MappingValueInLine(std::string_view line) {
  size_t keyword = line.rfind("sourceMappingURL");
  size_t keyword_len = 16;
  if (keyword == std::string_view::npos) {
    keyword = line.rfind("sourceURL");
    keyword_len = 9;
    if (keyword == std::string_view::npos) return "";
  }
  const int64_t eq = util::StringIndex(line, "=", keyword + keyword_len);
  if (eq < 0) return "";
  return std::string(trimSpace(line.substr(static_cast<size_t>(eq) + 1)));
}

std::string MappingNameInLine(std::string_view line) {
  std::string value = MappingValueInLine(line);
  if (const size_t slash = value.rfind('/'); slash != std::string::npos) value.erase(0, slash + 1);
  return value;
}

Result<SourceMapDeclaration> ReadSourceMapDeclaration(const std::string& js_path) {
  Result<platform::File> f = platform::File::OpenForReading(js_path);
  if (!f) return Fail(std::move(f.error()));
  LineReader lines(*f);
  std::string line;
  while (lines.Next(line)) {
    SourceMapDeclaration found;
    found.value = MappingValueInLine(line);
    const size_t slash = found.value.rfind('/');
    found.name = slash == std::string::npos ? found.value : found.value.substr(slash + 1);
    if (!found.name.empty()) return found;
  }
  // A file read only in part may declare its map in the part not read.
  if (lines.ReadError()) return Fail(*lines.ReadError());
  return SourceMapDeclaration{};
}

Result<std::string> buildSourceMapping(const std::string& js_path) {
  Result<SourceMapDeclaration> declared = ReadSourceMapDeclaration(js_path);
  if (!declared) return Fail(declared.error());
  return std::move(declared->name);
}

std::optional<std::string> DeclaredMapPath(const std::string& js_path, std::string_view value) {
  if (value.empty() || value.front() == '/') return std::nullopt;
  // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":" (RFC 3986).
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == ':' && i > 0) return std::nullopt;
    if (alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) {
      continue;
    }
    break;
  }
  Result<std::string> js = AbsPath(js_path);
  if (!js) return std::nullopt;
  return util::JoinPath(util::DirName(*js), value);
}

Result<std::string> AbsPath(const std::string& path) {
  if (util::IsAbsPath(path)) return util::CleanPath(path);
  Result<std::string> cwd = platform::WorkingDir();
  if (!cwd) return Fail(std::move(cwd.error()));
  return util::JoinPath(*cwd, path);
}

std::string getMappingJsName(const std::string& root, const std::string& js_path) {
  Result<std::string> abs_root = AbsPath(root);
  if (!abs_root) return js_path;
  Result<std::string> abs_js = AbsPath(js_path);
  if (!abs_js) return js_path;
  if (abs_js->compare(0, abs_root->size(), *abs_root) != 0) return "";
  std::string_view rest = std::string_view(*abs_js).substr(abs_root->size());
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // The service knows JavaScript names written with "/", whatever the system's separator.
  std::string name(rest);
  if constexpr (util::kNativePathStyle == util::PathStyle::Windows) {
    std::replace(name.begin(), name.end(), '\\', '/');
  }
  return name;
}

}  // namespace quelora::webbuild
