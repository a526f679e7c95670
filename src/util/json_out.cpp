#include "util/json_out.hpp"

#include "base/strings.hpp"
#include "util/utf8.hpp"

namespace quelora::util {
namespace {

void appendValue(std::string& out, const JsonValue& value) {
  if (std::holds_alternative<std::nullptr_t>(value)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&value)) {
    out += *b ? "true" : "false";
  } else if (const int64_t* n = std::get_if<int64_t>(&value)) {
    out += std::to_string(*n);
  } else if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
    out += "[";
    for (size_t i = 0; i < list->size(); ++i) {
      if (i != 0) out += ',';
      out += JsonQuote((*list)[i]);
    }
    out += "]";
  } else {
    out += JsonQuote(std::get<std::string>(value));
  }
}

}  // namespace

std::string JsonQuote(std::string_view bytes) {
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      size_t width = 1;
      if (DecodeRune(bytes, i, width) == kInvalidRune) {
        out += "\\udc";
        base::AppendHexByte(out, c);
      } else {
        out.append(bytes.substr(i, width));
      }
      i += width;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u00";
          base::AppendHexByte(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string JsonList(const std::vector<JsonObject>& objects) {
  if (objects.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < objects.size(); ++i) {
    out += "  {";
    for (size_t k = 0; k < objects[i].size(); ++k) {
      if (k > 0) out += ", ";
      out += JsonQuote(objects[i][k].first);
      out += ": ";
      appendValue(out, objects[i][k].second);
    }
    out += i + 1 < objects.size() ? "},\n" : "}\n";
  }
  out += "]\n";
  return out;
}

}  // namespace quelora::util
