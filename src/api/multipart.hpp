#pragma once
// multipart/form-data bodies (RFC 7578), built in memory.

#include <string>
#include <string_view>

namespace quelora::api {

// 30 random bytes written as 60 lowercase hexadecimal digits.
std::string RandomBoundary();

// Precedes every backslash and double quote with a backslash (for quoted header parameters).
std::string EscapeQuotes(std::string_view text);

// Writes parts in the order they are added. Each part starts with "--" boundary CRLF (after
// a CRLF from the second part on), its headers, an empty line and the content; Finish() adds
// CRLF "--" boundary "--" CRLF.
class MultipartWriter {
 public:
  explicit MultipartWriter(std::string boundary = RandomBoundary());

  // A file part: Content-Disposition with name and filename, Content-Type
  // application/octet-stream.
  void AddFile(std::string_view field, std::string_view filename, std::string_view content);
  // A plain form field.
  void AddField(std::string_view name, std::string_view value);
  // Closes the body and hands it over; the writer is empty afterwards.
  std::string Finish();

  const std::string& Boundary() const { return boundary_; }
  // "multipart/form-data; boundary=" followed by the boundary.
  std::string ContentType() const;

 private:
  void BeginPart();

  std::string boundary_;
  std::string body_;
  bool has_parts_ = false;
};

}  // namespace quelora::api
