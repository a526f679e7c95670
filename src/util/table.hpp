#pragma once
// A plain-text table renderer for terminal output: bordered columns, centred capitalised
// headers, numbers right-aligned, long cells wrapped at spaces. Widths are display columns,
// so text with wide East Asian characters lines up.

#include <string>
#include <string_view>
#include <vector>

namespace quelora::util {

// Cells wider than this are wrapped at spaces.
inline constexpr int kTableMaxCellWidth = 30;

// The whole table, every line ending in "\n". Header texts are shown in capitals; rows shorter
// than the header row are padded with empty cells. With no rows the table is the header
// framed by border lines plus the closing border.
std::string RenderTable(const std::vector<std::string>& headers,
                        const std::vector<std::vector<std::string>>& rows);

// Terminal columns taken by UTF-8 text: wide and full-width characters count 2, combining
// marks and zero-width characters 0, everything else (including invalid bytes) 1.
int DisplayWidth(std::string_view text);
// The columns of one code point, as DisplayWidth counts them.
int CodePointWidth(char32_t c);

// Breaks `text` at spaces into lines of at most `limit` columns with the least raggedness
// (least sum of squared free widths over all lines but the last; ties go to the earlier
// break). A word wider than `limit` stays whole on a line of its own. Runs of spaces collapse.
std::vector<std::string> WrapText(std::string_view text, int limit);

// True when the text, trimmed, is a decimal number: optional "-", digits plain or grouped in
// threes by commas, optional fraction after a ".".
bool IsDecimalNumber(std::string_view text);

}  // namespace quelora::util
