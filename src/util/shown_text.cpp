#include "util/shown_text.hpp"

#include <iostream>

#include "platform/terminal.hpp"
#include "util/utf8.hpp"

namespace quelora::util {

std::string EscapeControlChars(std::string_view text, bool escape_line_feeds) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t width = 0;
    const char32_t c = DecodeRune(text, i, width);
    const auto b = static_cast<unsigned char>(text[i]);
    if (c == kInvalidRune && b >= 0x80 && b < 0xA0) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    } else if ((c < 0x20 && (c != '\n' || escape_line_feeds)) || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else if (c >= 0x80 && c < 0xA0) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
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
