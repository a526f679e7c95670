#pragma once
// The shape of a JSON text, measured before a parser builds a tree of it: each level and each
// value of a tree takes memory (and, for the code that walks it, stack) far beyond its one or
// two bytes of input, so a text of nothing but "[" would otherwise take gigabytes or end the
// program.

#include <cstddef>
#include <string_view>

#include "base/error.hpp"

namespace quelora::util {

// Fails when `text` nests arrays and objects deeper than `max_depth` levels ("JSON input
// nests deeper than <max_depth> levels") or holds more than `max_values` values, counting
// strings and object keys, numbers, literals, arrays and objects ("JSON input holds more
// than <max_values> values"). Brackets inside strings are text. Nothing else of the syntax
// is checked: that is the parser's.
Result<void> CheckJsonShape(std::string_view text, size_t max_depth, size_t max_values);

}  // namespace quelora::util
