#pragma once
// multipart/form-data bodies (RFC 7578). Text parts are held in memory; a file part is either
// held in memory or read from an open stream while the body is sent, so that uploading a file
// never needs memory in proportion to its size.

#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "net/http_client.hpp"

namespace quelora::net {

// 30 random bytes written as 60 lowercase hexadecimal digits.
std::string RandomBoundary();

// A quoted header parameter's text: CR, LF and the double quote percent-encoded ("%0D",
// "%0A", "%22"), a backslash preceded by a backslash, everything else as it is.
std::string EscapeHeaderValue(std::string_view text);

// Writes parts in the order they are added. Each part starts with "--" boundary CRLF (after
// a CRLF from the second part on), its headers, an empty line and the content; the end is
// CRLF "--" boundary "--" CRLF. Names and file names are quoted with EscapeHeaderValue.
class MultipartWriter {
 public:
  explicit MultipartWriter(std::string boundary = RandomBoundary());

  // A file part: Content-Disposition with name and filename, Content-Type
  // application/octet-stream, then `content`.
  void AddFile(std::string_view field, std::string_view filename, std::string_view content);
  // The same part with the rest of `file` (from its current position to its end, as measured
  // now) as content, read only while the body is sent. `label` names the file in read errors
  // ("read <label>: ..."). Gives the content's size; fails, adding nothing, when the stream's
  // size cannot be found.
  Result<int64_t> AddFile(std::string_view field, std::string_view filename,
                          std::unique_ptr<std::istream> file, std::string label);
  // A plain form field.
  void AddField(std::string_view name, std::string_view value);

  // Closes the body and hands it over as a source to send; the writer is empty afterwards.
  std::unique_ptr<BodySource> FinishBody();
  // Closes the body and hands it over as one string; the writer is empty afterwards. Meant for
  // forms held in memory: streamed file parts are read into the string, and a read error ends
  // the string early.
  std::string Finish();

  const std::string& Boundary() const { return boundary_; }
  // "multipart/form-data; boundary=" followed by the boundary.
  std::string ContentType() const;

  // One stretch of the body: text in memory, or `size` bytes of a stream from `begin` on.
  struct Segment {
    std::string text;
    std::unique_ptr<std::istream> file;
    int64_t begin = 0;
    int64_t size = 0;
    std::string label;
  };

 private:
  void BeginPart();
  void CloseText();

  std::string boundary_;
  std::string text_;  // text after the last streamed part
  std::vector<Segment> segments_;
  bool has_parts_ = false;
};

}  // namespace quelora::net
