#include "cli/text.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/strings.hpp"
#include "util/utf8.hpp"

namespace quelora::cli::text {
namespace {

std::string hex(const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  return buf;
}

// Printable as-is in a quoted text: graphic characters and the ASCII space. Control and
// format characters and the non-ASCII spaces are escaped so that they stay visible.
bool isPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r < 0xA0 || r == 0xA0 || r == 0xAD) return false;
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x2064) || r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) {
    return false;
  }
  return true;
}

void appendEscaped(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrint(r)) {
    util::AppendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < 0x20 || r == 0x7F) {
    out += hex("\\x", static_cast<unsigned>(r), 2);
  } else if (r < 0x10000) {
    out += hex("\\u", static_cast<unsigned>(r), 4);
  } else {
    out += hex("\\U", static_cast<unsigned>(r), 8);
  }
}

bool canBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t width = 0;
    const char32_t r = util::DecodeRune(s, i, width);
    i += width;
    if (r == util::kInvalidRune || r == 0xFEFF) return false;
    if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
  }
  return true;
}

using base::ToLowerAscii;

Error numError(std::string_view fn, std::string_view num, std::string_view what) {
  return Error("strconv." + std::string(fn) + ": parsing " + Quote(num) + ": " + std::string(what));
}

// Underscores may only separate digits (a base prefix counts as a digit).
bool underscoreOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (ToLowerAscii(s[1]) == 'b' || ToLowerAscii(s[1]) == 'o' || ToLowerAscii(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = ToLowerAscii(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && ToLowerAscii(c) >= 'a' && ToLowerAscii(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

size_t lengthNL(std::string_view line) { return (!line.empty() && line.back() == '\n') ? 1 : 0; }

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t width = 0;
    const char32_t r = util::DecodeRune(s, i, width);
    if (r == util::kInvalidRune) {
      out += hex("\\x", static_cast<unsigned char>(s[i]), 2);
    } else {
      appendEscaped(out, r, '"');
    }
    i += width;
  }
  out += '"';
  return out;
}

std::string QuoteByte(unsigned char c) {
  std::string out = "'";
  appendEscaped(out, c, '\'');
  out += '\'';
  return out;
}

std::string BackquoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += canBackquote(words[i]) ? "`" + words[i] + "`" : Quote(words[i]);
  }
  out += ']';
  return out;
}

int Levenshtein(std::string_view a, std::string_view b, bool ignore_case) {
  std::string s(a), t(b);
  if (ignore_case) {
    s = ToLowerAscii(s);
    t = ToLowerAscii(t);
  }
  std::vector<int> prev(t.size() + 1), cur(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= s.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= t.size(); ++j) {
      cur[j] =
          s[i - 1] == t[j - 1] ? prev[j - 1] : 1 + std::min({prev[j], cur[j - 1], prev[j - 1]});
    }
    std::swap(prev, cur);
  }
  return prev[t.size()];
}

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return std::unexpected(numError("ParseBool", s, "invalid syntax"));
}

Result<int64_t> ParseInt(std::string_view s0) {
  constexpr std::string_view fn = "ParseInt";
  std::string_view s = s0;
  if (s.empty()) return std::unexpected(numError(fn, s0, "invalid syntax"));
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::unexpected(numError(fn, s0, "invalid syntax"));
  const std::string_view unsigned_text = s;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && ToLowerAscii(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && ToLowerAscii(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && ToLowerAscii(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  constexpr uint64_t max_u = std::numeric_limits<uint64_t>::max();
  const uint64_t cutoff = max_u / base + 1;
  bool underscores = false;
  bool overflow = false;
  uint64_t n = 0;
  for (const char c : s) {
    unsigned d = 0;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (ToLowerAscii(c) >= 'a' && ToLowerAscii(c) <= 'z') {
      d = static_cast<unsigned>(ToLowerAscii(c) - 'a' + 10);
    } else {
      return std::unexpected(numError(fn, s0, "invalid syntax"));
    }
    if (d >= base) return std::unexpected(numError(fn, s0, "invalid syntax"));
    if (n >= cutoff) {
      overflow = true;
      break;
    }
    n *= base;
    const uint64_t n1 = n + d;
    if (n1 < n) {
      overflow = true;
      break;
    }
    n = n1;
  }
  if (!overflow && underscores && !underscoreOK(unsigned_text)) {
    return std::unexpected(numError(fn, s0, "invalid syntax"));
  }
  constexpr uint64_t limit = uint64_t{1} << 63;
  if (overflow || (!neg && n >= limit) || (neg && n > limit)) {
    return std::unexpected(numError(fn, s0, "value out of range"));
  }
  if (neg) return n == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

Result<std::vector<std::string>> ReadCsvRecord(std::string_view s) {
  if (s.empty()) return std::vector<std::string>{};
  constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
  constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

  size_t offset = 0;
  int num_line = 0;
  // Next line with its newline ("\r\n" becomes "\n"); false at the end of the input.
  auto read_line = [&](std::string& line) {
    ++num_line;
    if (offset >= s.size()) {
      line.clear();
      return false;
    }
    const size_t nl = s.find('\n', offset);
    const size_t end = nl == std::string_view::npos ? s.size() : nl + 1;
    line.assign(s.substr(offset, end - offset));
    offset = end;
    if (nl == std::string_view::npos && line.back() == '\r') line.pop_back();
    const size_t n = line.size();
    if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') line.erase(n - 2, 1);
    return true;
  };
  auto parse_error = [](int start_line, int line, size_t column, std::string_view what) {
    if (start_line != line) {
      return Error("record on line " + std::to_string(start_line) + "; parse error on line " +
                   std::to_string(line) + ", column " + std::to_string(column) + ": " +
                   std::string(what));
    }
    return Error("parse error on line " + std::to_string(line) + ", column " +
                 std::to_string(column) + ": " + std::string(what));
  };

  std::string line;
  bool have = false;
  while ((have = read_line(line)) && line.size() == lengthNL(line)) {
    // empty lines hold no record
  }
  if (!have) return std::unexpected(Error("EOF"));

  const int rec_line = num_line;
  int pos_line = num_line;
  size_t pos_col = 1;
  std::vector<std::string> fields;
  while (true) {
    if (line.empty() || line[0] != '"') {
      const size_t i = line.find(',');
      const std::string field =
          i != std::string::npos ? line.substr(0, i) : line.substr(0, line.size() - lengthNL(line));
      if (const size_t j = field.find('"'); j != std::string::npos) {
        return std::unexpected(parse_error(rec_line, num_line, pos_col + j, kBareQuote));
      }
      fields.push_back(field);
      if (i == std::string::npos) break;
      line.erase(0, i + 1);
      pos_col += i + 1;
      continue;
    }
    line.erase(0, 1);
    pos_col += 1;
    std::string field;
    bool record_done = false;
    while (true) {
      const size_t i = line.find('"');
      if (i != std::string::npos) {
        field += line.substr(0, i);
        line.erase(0, i + 1);
        pos_col += i + 1;
        if (!line.empty() && line[0] == '"') {
          field += '"';
          line.erase(0, 1);
          pos_col += 1;
        } else if (!line.empty() && line[0] == ',') {
          line.erase(0, 1);
          pos_col += 1;
          break;
        } else if (lengthNL(line) == line.size()) {
          record_done = true;
          break;
        } else {
          return std::unexpected(parse_error(rec_line, num_line, pos_col - 1, kQuote));
        }
      } else if (!line.empty()) {
        field += line;
        pos_col += line.size();
        read_line(line);
        if (!line.empty()) {
          ++pos_line;
          pos_col = 1;
        }
      } else {
        return std::unexpected(parse_error(rec_line, pos_line, pos_col, kQuote));
      }
    }
    fields.push_back(std::move(field));
    if (record_done) break;
  }
  return fields;
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || (s[n - 1] >= '\t' && s[n - 1] <= '\r'))) --n;
  return std::string(s.substr(0, n));
}

size_t DisplayLength(std::string_view s) {
  return static_cast<size_t>(std::ranges::count_if(
      s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace quelora::cli::text
