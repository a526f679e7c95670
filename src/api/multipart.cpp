#include "api/multipart.hpp"

#include <random>
#include <utility>

namespace quelora::api {

std::string RandomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  out.reserve(60);
  for (int i = 0; i < 30; ++i) {
    const auto b = static_cast<unsigned char>(rd() & 0xFF);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string EscapeQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

MultipartWriter::MultipartWriter(std::string boundary) : boundary_(std::move(boundary)) {}

void MultipartWriter::BeginPart() {
  if (has_parts_) body_ += "\r\n";
  body_ += "--" + boundary_ + "\r\n";
  has_parts_ = true;
}

void MultipartWriter::AddFile(std::string_view field, std::string_view filename,
                              std::string_view content) {
  BeginPart();
  body_ += "Content-Disposition: form-data; name=\"" + EscapeQuotes(field) + "\"; filename=\"" +
           EscapeQuotes(filename) + "\"\r\n";
  body_ += "Content-Type: application/octet-stream\r\n\r\n";
  body_ += content;
}

void MultipartWriter::AddField(std::string_view name, std::string_view value) {
  BeginPart();
  body_ += "Content-Disposition: form-data; name=\"" + EscapeQuotes(name) + "\"\r\n\r\n";
  body_ += value;
}

std::string MultipartWriter::Finish() {
  if (has_parts_) body_ += "\r\n";
  body_ += "--" + boundary_ + "--\r\n";
  has_parts_ = false;
  return std::exchange(body_, std::string());
}

std::string MultipartWriter::ContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

}  // namespace quelora::api
