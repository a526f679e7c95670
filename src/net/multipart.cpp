#include "net/multipart.hpp"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "base/strings.hpp"

namespace quelora::net {
namespace {

// The finished body: its segments read one after the other.
class MultipartBody final : public BodySource {
 public:
  explicit MultipartBody(std::vector<MultipartWriter::Segment> segments)
      : segments_(std::move(segments)) {
    for (const auto& s : segments_) size_ += s.size;
  }

  int64_t Size() const override { return size_; }

  Result<size_t> Read(char* buf, size_t len) override {
    size_t done = 0;
    while (done < len && index_ < segments_.size()) {
      MultipartWriter::Segment& s = segments_[index_];
      const int64_t left = s.size - offset_;
      if (left <= 0) {
        ++index_;
        offset_ = 0;
        positioned_ = false;
        continue;
      }
      size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(len - done)));
      if (!s.file) {
        std::memcpy(buf + done, s.text.data() + offset_, want);
      } else {
        if (!positioned_) {
          s.file->clear();
          s.file->seekg(s.begin + offset_);
          if (!*s.file) return Fail("read " + s.label + ": cannot seek in the file");
          positioned_ = true;
        }
        s.file->read(buf + done, static_cast<std::streamsize>(want));
        const auto got = static_cast<size_t>(s.file->gcount());
        if (got < want) {
          positioned_ = false;
          if (s.file->bad()) return Fail("read " + s.label + ": input/output error");
          // The size was measured when the part was added; sending fewer bytes than announced
          // would make a broken request.
          return Fail("read " + s.label + ": the file became shorter while it was being sent");
        }
      }
      offset_ += static_cast<int64_t>(want);
      done += want;
    }
    return done;
  }

  Result<void> Seek(int64_t offset) override {
    if (offset < 0 || offset > size_) return Fail("seek outside the request body");
    index_ = 0;
    while (index_ < segments_.size() && offset >= segments_[index_].size) {
      offset -= segments_[index_].size;
      ++index_;
    }
    offset_ = offset;
    positioned_ = false;
    return {};
  }

 private:
  std::vector<MultipartWriter::Segment> segments_;
  int64_t size_ = 0;
  size_t index_ = 0;         // segment being read
  int64_t offset_ = 0;       // bytes of it already read
  bool positioned_ = false;  // the segment's stream stands at `offset_`
};

}  // namespace

std::string RandomBoundary() {
  std::random_device rd;
  std::string out;
  out.reserve(60);
  for (int i = 0; i < 30; ++i) {
    base::AppendHexByte(out, static_cast<unsigned char>(rd() & 0xFF));
  }
  return out;
}

std::string EscapeHeaderValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A raw CR or LF would end the header line and let a file name write headers or content
    // of its own; browsers percent-encode these and the quote in form-data names.
    if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else if (c == '"') {
      out += "%22";
    } else {
      if (c == '\\') out += '\\';
      out += c;
    }
  }
  return out;
}

MultipartWriter::MultipartWriter(std::string boundary) : boundary_(std::move(boundary)) {}

void MultipartWriter::BeginPart() {
  if (has_parts_) text_ += "\r\n";
  text_ += "--" + boundary_ + "\r\n";
  has_parts_ = true;
}

void MultipartWriter::CloseText() {
  if (text_.empty()) return;
  Segment s;
  s.size = static_cast<int64_t>(text_.size());
  s.text = std::exchange(text_, std::string());
  segments_.push_back(std::move(s));
}

void MultipartWriter::AddFile(std::string_view field, std::string_view filename,
                              std::string_view content) {
  BeginPart();
  text_ += "Content-Disposition: form-data; name=\"" + EscapeHeaderValue(field) +
           "\"; filename=\"" + EscapeHeaderValue(filename) + "\"\r\n";
  text_ += "Content-Type: application/octet-stream\r\n\r\n";
  text_ += content;
}

Result<int64_t> MultipartWriter::AddFile(std::string_view field, std::string_view filename,
                                         std::unique_ptr<std::istream> file, std::string label) {
  if (!file) return Fail("read " + label + ": no file");
  const std::streamoff begin = file->tellg();
  file->seekg(0, std::ios::end);
  const std::streamoff end = file->tellg();
  if (begin < 0 || end < begin) return Fail("read " + label + ": cannot find the file's size");
  file->seekg(begin);
  AddFile(field, filename, std::string_view());
  CloseText();
  Segment s;
  s.file = std::move(file);
  s.begin = begin;
  s.size = end - begin;
  s.label = std::move(label);
  const int64_t size = s.size;
  segments_.push_back(std::move(s));
  return size;
}

void MultipartWriter::AddField(std::string_view name, std::string_view value) {
  BeginPart();
  text_ += "Content-Disposition: form-data; name=\"" + EscapeHeaderValue(name) + "\"\r\n\r\n";
  text_ += value;
}

std::unique_ptr<BodySource> MultipartWriter::FinishBody() {
  if (has_parts_) text_ += "\r\n";
  text_ += "--" + boundary_ + "--\r\n";
  CloseText();
  has_parts_ = false;
  return std::make_unique<MultipartBody>(std::exchange(segments_, {}));
}

std::string MultipartWriter::Finish() {
  std::unique_ptr<BodySource> body = FinishBody();
  std::string out;
  out.resize(static_cast<size_t>(body->Size()));
  size_t filled = 0;
  while (filled < out.size()) {
    Result<size_t> n = body->Read(out.data() + filled, out.size() - filled);
    if (!n || *n == 0) break;
    filled += *n;
  }
  out.resize(filled);
  return out;
}

std::string MultipartWriter::ContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

}  // namespace quelora::net
