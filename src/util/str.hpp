#pragma once
// Searching inside text by byte offsets; joining texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelora::util {

// The position of the first occurrence of `sub` in `text` at or after the byte offset `start`,
// counted from the beginning of `text`, or -1 when there is none. `start` must lie between 0
// and the length of `text`; a start past the end finds nothing (an empty `sub` is found at
// `start`).
inline int64_t StringIndex(std::string_view text, std::string_view sub, size_t start) {
  if (start > text.size()) return -1;
  const size_t pos = text.find(sub, start);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

// `items` one after the other with `separator` between each two.
inline std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace quelora::util
