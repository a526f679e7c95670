#pragma once
// A JSON5 reader (JSON5 1.0, https://spec.json5.org): comments, trailing commas, unquoted
// (ECMAScript IdentifierName) and single-quoted keys, single-quoted strings, every escape and
// escaped line breaks, hexadecimal numbers, leading and trailing decimal points, a leading "+",
// Infinity and NaN. A pure function over text; the result is an nlohmann::json value.

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.hpp"

namespace quelora::util {

// Where a JSON5 document went wrong: 1-based line and column (in characters). Lines end at LF,
// CR, CR LF, U+2028 and U+2029. Attached to ParseJson5's errors (Error::As<Json5Position>()).
struct Json5Position {
  int line = 0;
  int column = 0;
};

// Nesting of objects and arrays deeper than this is refused.
inline constexpr int kJson5MaxDepth = 512;

// Parses one JSON5 document. Numbers without a fraction or exponent that fit 64 bits become
// integers, all others doubles (Infinity and NaN included); a duplicate key keeps its last
// value. The error text names line and column, e.g.
//   "json5: invalid character 'x' at line 3, column 7".
Result<nlohmann::json> ParseJson5(std::string_view text);

// The member of `object` named `key` exactly or, when no member is, the first member (in
// the object's key order) whose name equals `key` but for the case of ASCII letters. Null
// when there is none or `object` is not an object.
const nlohmann::json* FindMember(const nlohmann::json& object, std::string_view key);

}  // namespace quelora::util
