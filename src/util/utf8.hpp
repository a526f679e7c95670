#pragma once
// UTF-8 decoding shared by the text escaper, the table renderer and the validity checks.

#include <cstddef>
#include <string>
#include <string_view>

namespace quelora::util {

// What DecodeRune returns for a byte that does not start a well-formed sequence.
inline constexpr char32_t kInvalidRune = 0xFFFFFFFF;

// Decodes the sequence at s[i] (i < s.size()) and sets `width` to the bytes it takes. An
// invalid, truncated or overlong sequence, a surrogate or a code point past U+10FFFF yields
// kInvalidRune with a width of 1.
char32_t DecodeRune(std::string_view s, size_t i, size_t& width);

// Appends the UTF-8 encoding of the code point `c` (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// True when every sequence in `s` is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

}  // namespace quelora::util
