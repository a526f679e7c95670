#include "net/json_record.hpp"

#include <cstdio>

#include "util/json_shape.hpp"

namespace quelora::net {

namespace {

std::string quoteByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (c == '\'') return "'\\''";
  if (b >= 0x20 && b < 0x7F) return std::string("'") + c + "'";
  char buf[16];
  std::snprintf(buf, sizeof buf, "'\\x%02x'", b);
  return buf;
}

std::string kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number " + value.dump();
    default:
      return "null";
  }
}

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return Fail("unexpected end of JSON input");
  // A decoded tree costs far more than its text: its shape is bounded before it is built.
  if (auto shape = util::CheckJsonShape(text, kMaxJsonDepth, kMaxJsonValues); !shape)
    return Fail(std::move(shape.error()));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    // e.byte is the 1-based position of the byte the parser stopped at.
    if (e.byte == 0 || e.byte > text.size()) return Fail("unexpected end of JSON input");
    const size_t at = e.byte - 1;
    return Fail("invalid character " + quoteByte(text[at]) + " in JSON input at offset " +
                std::to_string(at));
  } catch (const Json::out_of_range&) {
    // A number too large for any numeric type (1e400); the library's own text names its
    // internals, which tells a user nothing.
    return Fail("number out of range in JSON input");
  } catch (const std::exception&) {
    return Fail("invalid JSON input");
  }
}

namespace detail {

void DecodeState::Mismatch(const Json& value, std::string_view path, std::string_view type) {
  if (!first_error.empty()) return;
  first_error = "json: cannot unmarshal " + kindOf(value) + " into ";
  if (path.empty()) {
    first_error += "value of type " + std::string(type);
  } else {
    first_error += "field " + root + "." + std::string(path) + " of type " + std::string(type);
  }
}

}  // namespace detail
}  // namespace quelora::net
