#include "net/url_escape.hpp"

#include "base/strings.hpp"

namespace quelora::net {
namespace {

bool unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

template <class KeepFn>
std::string escape(std::string_view value, KeepFn keep, bool space_as_plus) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (keep(c)) {
      out += c;
    } else if (c == ' ' && space_as_plus) {
      out += '+';
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      base::AppendHexByte(out, b, true);
    }
  }
  return out;
}

}  // namespace

std::string QueryEscape(std::string_view value) { return escape(value, unreserved, true); }

std::string PathEscape(std::string_view value) {
  return escape(
      value,
      [](char c) {
        return unreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' ||
               c == '@';
      },
      false);
}

}  // namespace quelora::net
