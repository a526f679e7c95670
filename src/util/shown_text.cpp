#include "util/shown_text.hpp"

#include <iostream>

#include "base/strings.hpp"
#include "platform/terminal.hpp"
#include "util/utf8.hpp"

namespace quelora::util {

std::string EscapeControlChars(std::string_view text, bool escape_line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t width = 0;
    const char32_t c = DecodeRune(text, i, width);
    const auto b = static_cast<unsigned char>(text[i]);
    if (c == kInvalidRune && b >= 0x80 && b < 0xA0) {
      out += "\\x";
      base::AppendHexByte(out, b);
    } else if ((c < 0x20 && (c != '\n' || escape_line_feeds)) || c == 0x7F) {
      out += "\\x";
      base::AppendHexByte(out, static_cast<unsigned char>(c));
    } else if (c >= 0x80 && c < 0xA0) {
      out += "\\u00";
      base::AppendHexByte(out, static_cast<unsigned char>(c));
    } else {
      out.append(text.substr(i, width));
    }
    i += width;
  }
  return out;
}

std::string ShownText(std::string_view text, std::FILE* stream) {
  return platform::IsTerminal(stream) ? EscapeControlChars(text) : std::string(text);
}

std::string ShownText(std::string_view text, const std::ostream& stream) {
  const std::streambuf* buf = stream.rdbuf();
  std::FILE* file = nullptr;
  if (buf == std::cout.rdbuf()) {
    file = stdout;
  } else if (buf == std::cerr.rdbuf() || buf == std::clog.rdbuf()) {
    file = stderr;
  }
  return file != nullptr ? ShownText(text, file) : std::string(text);
}

std::string LogText(std::string_view text) { return EscapeControlChars(text, true); }

}  // namespace quelora::util
