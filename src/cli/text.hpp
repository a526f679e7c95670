#pragma once
// Text helpers of the command-line engine. Users of cobra/pflag-style tools see these
// conventions in every message (quoted words, number and boolean spellings, comma-separated
// lists), so they follow the same rules exactly. Pure functions, no I/O.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quelora::cli::text {

// A text in double quotes with C-style escapes; printable UTF-8 stays as it is and bytes
// that are not valid UTF-8 become \xNN.
std::string Quote(std::string_view s);
// One byte as a character literal in single quotes ('x', '\n', '\x00').
std::string QuoteByte(unsigned char c);
// Words each in back quotes (double quotes when back quotes cannot hold them), separated
// by spaces, inside square brackets: [`a` `b`].
std::string BackquoteList(const std::vector<std::string>& words);

// Edit distance counted in bytes; `ignore_case` compares ASCII letters without case.
int Levenshtein(std::string_view a, std::string_view b, bool ignore_case);

// "1", "t", "T", "TRUE", "true", "True" and the matching false spellings.
Result<bool> ParseBool(std::string_view s);
// A signed 64-bit integer with an optional sign, an optional base prefix (0x, 0o, 0b, or a
// leading 0 for octal) and underscores between digits.
Result<int64_t> ParseInt(std::string_view s);
// The first record of `s` read as comma-separated values (double-quoted fields, "" for a
// quote inside them, empty lines skipped); an empty `s` gives an empty list.
Result<std::vector<std::string>> ReadCsvRecord(std::string_view s);

// `s` without trailing white space.
std::string TrimRight(std::string_view s);
// Number of UTF-8 code points (for padding names in listings).
size_t DisplayLength(std::string_view s);

}  // namespace quelora::cli::text
