#pragma once
// JSON text for machine-readable output: a list of flat objects, one per line. Strings keep
// their bytes: valid UTF-8 is written as it is, quotes, backslashes and control characters
// are escaped, and each byte that is not part of valid UTF-8 is written as the escape
// \udc80-\udcff (the surrogate-escape convention), from which a reader restores the byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quelora::util {

// A list of texts is written as a JSON array of strings.
using JsonValue =
    std::variant<std::nullptr_t, bool, int64_t, std::string, std::vector<std::string>>;
// Keys in the order they are written.
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

// `bytes` as a JSON string, quotes included.
std::string JsonQuote(std::string_view bytes);

// "[]" for no objects; otherwise "[", one object per line (separated by ","), "]". Ends with
// a line feed.
std::string JsonList(const std::vector<JsonObject>& objects);

}  // namespace quelora::util
