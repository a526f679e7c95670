#pragma once
// Searching inside text by byte offsets.

#include <cstddef>
#include <cstdint>
#include <string_view>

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

}  // namespace quelora::util
