#pragma once
// Pieces of the demangler call, exposed for tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "symbols/elfparser.hpp"

namespace quelora::symbols {

// Cuts names of the given byte lengths, in order, into consecutive batches whose lengths add
// up to at most `budget` (0 or less means the default); a name longer than the budget goes
// alone. Gives [begin, end) index ranges.
std::vector<std::pair<std::size_t, std::size_t>> makeBatches(
    const std::vector<std::size_t>& lengths, int64_t budget);

// The demangler's standard output as lines: line feeds at the start and end are dropped, the
// rest is split at every line feed (an empty rest is one empty line). Nothing else is removed.
std::vector<std::string> splitCxxfiltOutput(std::string_view output);

// Runs the demangler executable `exe` with `names` as arguments; its output lines, or an
// empty list (after logging) when it cannot run or fails.
std::vector<std::string> callCxxfilt(const std::string& exe, const std::vector<std::string>& names);

}  // namespace quelora::symbols
