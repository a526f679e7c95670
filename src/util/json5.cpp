#include "util/json5.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/strings.hpp"
#include "util/utf8.hpp"

namespace quelora::util {
namespace {

// Non-ASCII identifier characters (see the file for how it was made).
struct IdRange {
  char32_t lo;
  char32_t hi;
  char kind;  // 'S': may start a name; 'P': may only continue one
};
constexpr char S = 'S';
constexpr char P = 'P';
constexpr IdRange kIdRanges[] = {
#include "util/json5_unicode.inc"
};

constexpr char32_t kEnd = 0xFFFFFFFE;  // past the last character
constexpr char32_t LS = 0x2028;
constexpr char32_t PS = 0x2029;

char nonAsciiIdKind(char32_t c) {
  const auto* it = std::upper_bound(std::begin(kIdRanges), std::end(kIdRanges), c,
                                    [](char32_t v, const IdRange& r) { return v < r.lo; });
  if (it == std::begin(kIdRanges)) return 0;
  --it;
  return c <= it->hi ? it->kind : char{0};
}

bool isIdStart(char32_t c) {
  if (c < 0x80) return c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return nonAsciiIdKind(c) == S;
}

bool isIdPart(char32_t c) {
  if (c < 0x80) return isIdStart(c) || (c >= '0' && c <= '9');
  return nonAsciiIdKind(c) != 0;
}

// JSON5 WhiteSpace and LineTerminator: tab, VT, FF, space, NBSP, BOM, the other Unicode
// space separators (Zs), LF, CR, LS, PS.
bool isSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\v':
    case '\f':
    case ' ':
    case '\n':
    case '\r':
    case 0xA0:
    case 0xFEFF:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case LS:
    case PS:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isLineTerminator(char32_t c) { return c == '\n' || c == '\r' || c == LS || c == PS; }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

int hexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

std::string describe(char32_t c) {
  if (c == kEnd) return "end of input";
  if (c >= 0x21 && c < 0x7F) return std::string("character '") + static_cast<char>(c) + "'";
  std::string u = "U+";
  const int digits = c > 0xFFFF ? 6 : 4;
  for (int i = digits - 1; i >= 0; --i)
    u += base::HexDigit(static_cast<unsigned>(c >> (4 * i)), true);
  return "character " + u;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<nlohmann::json> Document() {
    nlohmann::json value;
    if (!SkipSpace() || !ParseValue(value, 0)) return Failure();
    if (!SkipSpace()) return Failure();
    if (pos_ < text_.size()) {
      SetError(pos_, "invalid " + describe(Peek()));
      return Failure();
    }
    return value;
  }

 private:
  // The character at pos_, kEnd at the end, kInvalidRune for bytes that are not UTF-8.
  char32_t Peek(size_t* width = nullptr) const {
    size_t w = 0;
    char32_t c = kEnd;
    if (pos_ < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if (b < 0x80) {
        c = b;
        w = 1;
      } else {
        c = DecodeRune(text_, pos_, w);
      }
    }
    if (width != nullptr) *width = w;
    return c;
  }

  // Consumes and returns the current character; an invalid byte is an error.
  bool Next(char32_t& c) {
    size_t w = 0;
    c = Peek(&w);
    if (c == kInvalidRune) return SetError(pos_, "invalid UTF-8 byte");
    pos_ += w;
    return true;
  }

  bool Unexpected() {
    const char32_t c = Peek();
    if (c == kInvalidRune) return SetError(pos_, "invalid UTF-8 byte");
    return SetError(pos_, "invalid " + describe(c));
  }

  bool SetError(size_t at, std::string message) {
    if (!failed_) {
      failed_ = true;
      error_at_ = at;
      message_ = std::move(message);
    }
    return false;
  }

  std::unexpected<Error> Failure() const {
    Json5Position p = Position(error_at_);
    return std::unexpected<Error>(Error("json5: " + message_ + " at line " +
                                            std::to_string(p.line) + ", column " +
                                            std::to_string(p.column),
                                        p));
  }

  // Line and column of a byte offset, counted from the start of the text.
  Json5Position Position(size_t at) const {
    Json5Position p{1, 1};
    size_t i = 0;
    while (i < at && i < text_.size()) {
      size_t w = 1;
      char32_t c = static_cast<unsigned char>(text_[i]);
      if (c >= 0x80) {
        c = DecodeRune(text_, i, w);
      }
      if (c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n' && i + 1 < at) {
        w = 2;
        c = '\n';
      }
      if (isLineTerminator(c)) {
        ++p.line;
        p.column = 1;
      } else {
        ++p.column;
      }
      i += w;
    }
    return p;
  }

  // Skips white space and comments.
  bool SkipSpace() {
    for (;;) {
      size_t w = 0;
      const char32_t c = Peek(&w);
      if (c != kEnd && c != kInvalidRune && isSpace(c)) {
        pos_ += w;
        continue;
      }
      if (c != '/') return true;
      const size_t start = pos_;
      ++pos_;
      const char32_t d = Peek();
      if (d == '/') {
        ++pos_;
        for (;;) {
          char32_t e = Peek(&w);
          if (e == kEnd || isLineTerminator(e)) break;
          if (e == kInvalidRune) return SetError(pos_, "invalid UTF-8 byte");
          pos_ += w;
        }
      } else if (d == '*') {
        ++pos_;
        const size_t close = text_.find("*/", pos_);
        if (close == std::string_view::npos) {
          return SetError(start, "unterminated block comment");
        }
        while (pos_ < close) {
          if (Peek(&w) == kInvalidRune) return SetError(pos_, "invalid UTF-8 byte");
          pos_ += w;
        }
        pos_ = close + 2;
      } else {
        pos_ = start;
        return Unexpected();
      }
    }
  }

  bool ParseValue(nlohmann::json& out, int depth) {
    const char32_t c = Peek();
    switch (c) {
      case '{':
        return ParseObject(out, depth + 1);
      case '[':
        return ParseArray(out, depth + 1);
      case '"':
      case '\'': {
        std::string s;
        if (!ParseString(s)) return false;
        out = std::move(s);
        return true;
      }
      case 'n':
        return Literal("null", nullptr, out);
      case 't':
        return Literal("true", true, out);
      case 'f':
        return Literal("false", false, out);
      default:
        if (isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'I' || c == 'N') {
          return ParseNumber(out);
        }
        return Unexpected();
    }
  }

  bool Literal(std::string_view word, nlohmann::json value, nlohmann::json& out) {
    for (char ch : word) {
      if (pos_ >= text_.size() || text_[pos_] != ch) return Unexpected();
      ++pos_;
    }
    out = std::move(value);
    return true;
  }

  bool ParseObject(nlohmann::json& out, int depth) {
    if (depth > kJson5MaxDepth) return SetError(pos_, "nesting deeper than 512 levels");
    ++pos_;  // '{'
    out = nlohmann::json::object();
    if (!SkipSpace()) return false;
    if (Peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      std::string key;
      const char32_t c = Peek();
      if (c == '"' || c == '\'') {
        if (!ParseString(key)) return false;
      } else if (!ParseIdentifier(key)) {
        return false;
      }
      if (!SkipSpace()) return false;
      if (Peek() != ':') return Unexpected();
      ++pos_;
      if (!SkipSpace()) return false;
      nlohmann::json value;
      if (!ParseValue(value, depth)) return false;
      out[key] = std::move(value);  // a repeated key keeps its last value
      if (!SkipSpace()) return false;
      const char32_t d = Peek();
      if (d == '}') {
        ++pos_;
        return true;
      }
      if (d != ',') return Unexpected();
      ++pos_;
      if (!SkipSpace()) return false;
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
    }
  }

  bool ParseArray(nlohmann::json& out, int depth) {
    if (depth > kJson5MaxDepth) return SetError(pos_, "nesting deeper than 512 levels");
    ++pos_;  // '['
    out = nlohmann::json::array();
    if (!SkipSpace()) return false;
    if (Peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      nlohmann::json value;
      if (!ParseValue(value, depth)) return false;
      out.push_back(std::move(value));
      if (!SkipSpace()) return false;
      const char32_t d = Peek();
      if (d == ']') {
        ++pos_;
        return true;
      }
      if (d != ',') return Unexpected();
      ++pos_;
      if (!SkipSpace()) return false;
      if (Peek() == ']') {
        ++pos_;
        return true;
      }
    }
  }

  // Reads `count` hexadecimal digits.
  bool HexDigits(int count, char32_t& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      const int h = pos_ < text_.size() ? hexValue(static_cast<unsigned char>(text_[pos_])) : -1;
      if (h < 0) return Unexpected();
      value = value * 16 + static_cast<char32_t>(h);
      ++pos_;
    }
    return true;
  }

  // After "\u": one UTF-16 unit, or a surrogate pair written as two escapes.
  bool UnicodeEscape(size_t escape_start, char32_t& cp) {
    if (!HexDigits(4, cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return SetError(escape_start, "lone surrogate in a \\u escape");
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") {
        return SetError(escape_start, "lone surrogate in a \\u escape");
      }
      const size_t low_start = pos_;
      pos_ += 2;
      char32_t low = 0;
      if (!HexDigits(4, low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) {
        return SetError(low_start, "lone surrogate in a \\u escape");
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    return true;
  }

  bool ParseString(std::string& out) {
    const char quote = text_[pos_++];
    for (;;) {
      const size_t at = pos_;
      char32_t c = 0;
      if (Peek() == kEnd) return SetError(pos_, "unterminated string");
      if (!Next(c)) return false;
      if (c == static_cast<char32_t>(quote)) return true;
      if (c == '\n' || c == '\r') {
        pos_ = at;
        return SetError(at, "invalid line break in a string (escape it with \\)");
      }
      if (c != '\\') {
        out.append(text_.substr(at, pos_ - at));
        continue;
      }
      if (Peek() == kEnd) return SetError(pos_, "unterminated string");
      const size_t esc_at = pos_;
      char32_t e = 0;
      if (!Next(e)) return false;
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'v':
          out += '\v';
          break;
        case '0':
          if (isDigit(Peek())) {
            return SetError(pos_, "invalid digit after \\0 (octal escapes are not JSON5)");
          }
          out += '\0';
          break;
        case 'x': {
          char32_t v = 0;
          if (!HexDigits(2, v)) return false;
          AppendUtf8(out, v);
          break;
        }
        case 'u': {
          char32_t v = 0;
          if (!UnicodeEscape(at, v)) return false;
          AppendUtf8(out, v);
          break;
        }
        case '\r':  // an escaped line break continues the string
          if (Peek() == '\n') ++pos_;
          break;
        case '\n':
        case LS:
        case PS:
          break;
        default:
          if (e >= '1' && e <= '9') {
            pos_ = esc_at;
            return SetError(esc_at, "invalid escape \\" + std::string(1, static_cast<char>(e)) +
                                        " (octal escapes are not JSON5)");
          }
          AppendUtf8(out, e);  // any other character stands for itself
      }
    }
  }

  // An ECMAScript 5.1 IdentifierName, with \uXXXX escapes.
  bool ParseIdentifier(std::string& out) {
    bool first = true;
    for (;;) {
      size_t w = 0;
      const size_t at = pos_;
      char32_t c = Peek(&w);
      if (c == '\\') {
        if (text_.substr(pos_, 2) != "\\u") return Unexpected();
        pos_ += 2;
        if (!HexDigits(4, c)) return false;
        if (first ? !isIdStart(c) : !isIdPart(c)) {
          return SetError(at, "invalid identifier character in a \\u escape");
        }
        AppendUtf8(out, c);
      } else if (c != kEnd && c != kInvalidRune && (first ? isIdStart(c) : isIdPart(c))) {
        out.append(text_.substr(pos_, w));
        pos_ += w;
      } else if (first) {
        return Unexpected();
      } else {
        return true;
      }
      first = false;
    }
  }

  bool MatchWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool ParseNumber(nlohmann::json& out) {
    bool negative = false;
    const char32_t sign = Peek();
    if (sign == '+' || sign == '-') {
      negative = sign == '-';
      ++pos_;
    }
    const char32_t c = Peek();
    if (c == 'I') {
      if (!MatchWord("Infinity")) return Unexpected();
      out = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
      return true;
    }
    if (c == 'N') {
      if (!MatchWord("NaN")) return Unexpected();
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    if (c == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
      pos_ += 2;
      return HexNumber(negative, out);
    }
    return DecimalNumber(negative, out);
  }

  bool HexNumber(bool negative, nlohmann::json& out) {
    const size_t start = pos_;
    uint64_t v = 0;
    double d = 0;
    bool overflow = false;
    while (pos_ < text_.size()) {
      const int h = hexValue(static_cast<unsigned char>(text_[pos_]));
      if (h < 0) break;
      if (v > (std::numeric_limits<uint64_t>::max() >> 4)) overflow = true;
      v = (v << 4) | static_cast<uint64_t>(h);
      d = d * 16 + h;
      ++pos_;
    }
    if (pos_ == start) return Unexpected();
    SetInteger(negative, v, overflow, d, out);
    return true;
  }

  static void SetInteger(bool negative, uint64_t v, bool overflow, double d, nlohmann::json& out) {
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    if (overflow || (negative && v > kMinMagnitude)) {
      out = negative ? -d : d;
    } else if (!negative) {
      if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        out = static_cast<int64_t>(v);
      } else {
        out = v;
      }
    } else if (v == kMinMagnitude) {
      out = std::numeric_limits<int64_t>::min();
    } else {
      out = -static_cast<int64_t>(v);
    }
  }

  bool DecimalNumber(bool negative, nlohmann::json& out) {
    const size_t start = pos_;
    size_t int_digits = 0;
    if (Peek() == '0') {
      ++pos_;
      int_digits = 1;
    } else {
      while (isDigit(Peek())) {
        ++pos_;
        ++int_digits;
      }
    }
    bool integral = true;
    size_t frac_digits = 0;
    if (Peek() == '.') {
      integral = false;
      ++pos_;
      while (isDigit(Peek())) {
        ++pos_;
        ++frac_digits;
      }
    }
    if (int_digits == 0 && frac_digits == 0) {
      if (integral) return Unexpected();
      return SetError(pos_ - 1, "invalid character '.' (a number needs a digit)");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      integral = false;
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!isDigit(Peek())) return Unexpected();
      while (isDigit(Peek())) ++pos_;
    }
    const std::string_view digits = text_.substr(start, pos_ - start);
    if (integral) {
      uint64_t v = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (ec == std::errc() && p == digits.data() + digits.size()) {
        SetInteger(negative, v, false, 0, out);
        return true;
      }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (ec == std::errc::result_out_of_range) {
      // Too large becomes Infinity and too small zero, as in ECMAScript.
      d = IsHuge(digits) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    out = negative ? -d : d;
    return true;
  }

  // For a literal that does not fit a double: true when it is too large, not too small.
  static bool IsHuge(std::string_view digits) {
    long exp10 = 0;  // decimal exponent of the first significant digit
    size_t i = 0;
    long int_digits = 0;
    bool seen_significant = false;
    long leading_frac_zeros = 0;
    for (; i < digits.size() && isDigit(static_cast<unsigned char>(digits[i])); ++i) {
      if (digits[i] != '0') seen_significant = true;
      if (seen_significant) ++int_digits;
    }
    if (i < digits.size() && digits[i] == '.') {
      for (++i; i < digits.size() && isDigit(static_cast<unsigned char>(digits[i])); ++i) {
        if (!seen_significant && digits[i] == '0') ++leading_frac_zeros;
        if (digits[i] != '0') seen_significant = true;
      }
    }
    exp10 = int_digits > 0 ? int_digits - 1 : -(leading_frac_zeros + 1);
    if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
      ++i;
      const bool neg = i < digits.size() && digits[i] == '-';
      if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) ++i;
      long e = 0;
      for (; i < digits.size(); ++i) {
        e = std::min<long>(e * 10 + (digits[i] - '0'), 1'000'000'000L);
      }
      exp10 += neg ? -e : e;
    }
    return exp10 > 0;
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool failed_ = false;
  size_t error_at_ = 0;
  std::string message_;
};

}  // namespace

Result<nlohmann::json> ParseJson5(std::string_view text) { return Parser(text).Document(); }

const nlohmann::json* FindMember(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(std::string(key)); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (base::EqualFoldAscii(it.key(), key)) return &*it;
  }
  return nullptr;
}

}  // namespace quelora::util
