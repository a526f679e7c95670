#pragma once
// ASCII case mapping for names, keys and schemes, hexadecimal digits, and the first line of
// a text. Other bytes (UTF-8
// included) are left as they are, and the result does not depend on the locale. Header-only, so
// the logger may use it too.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace quelora::base {

inline char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

inline std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpperAscii(c);
  return out;
}

// The hexadecimal digit of the low four bits of `v`: "0"-"9", then "a"-"f" (or "A"-"F").
inline char HexDigit(unsigned v, bool upper = false) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  return (upper ? kUpper : kLower)[v & 0xF];
}

// Appends the two hexadecimal digits of `b`.
inline void AppendHexByte(std::string& out, unsigned char b, bool upper = false) {
  out += HexDigit(b >> 4, upper);
  out += HexDigit(b, upper);
}

// Equal but for the case of ASCII letters.
inline bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

// The first non-empty line of `text` (line ends of either system), cut after `max` bytes: what
// a message quotes of another program's error output.
inline std::string FirstLine(std::string_view text, std::size_t max = 300) {
  const std::size_t start = text.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return "";
  std::string_view line = text.substr(start);
  line = line.substr(0, std::min(line.find_first_of("\r\n"), max));
  return std::string(line);
}

}  // namespace quelora::base
