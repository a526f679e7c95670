#include "util/json_shape.hpp"

#include <string>

namespace quelora::util {

Result<void> CheckJsonShape(std::string_view text, size_t max_depth, size_t max_values) {
  size_t depth = 0;
  size_t values = 0;
  bool in_string = false;
  bool escaped = false;
  bool in_scalar = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    const bool scalar_char = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' ||
                             c == '+' || c == '.' || (c >= 'A' && c <= 'Z');
    if (scalar_char && !in_scalar) ++values;
    in_scalar = scalar_char;
    if (c == '"') {
      in_string = true;
      ++values;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        return Fail("JSON input nests deeper than " + std::to_string(max_depth) + " levels");
      }
      ++values;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    if (values > max_values) {
      return Fail("JSON input holds more than " + std::to_string(max_values) + " values");
    }
  }
  return {};
}

}  // namespace quelora::util
