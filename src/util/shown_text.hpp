#pragma once
// The one way outside text (names from archives and project files, paths, the service's
// messages) reaches an output: a terminal never gets a control character that could move
// the cursor, repaint or retitle it, and the log never gets one at all.

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace quelora::util {

// `text` as written to `stream`: on a terminal with control characters shown visibly
// (EscapeControlChars); a file or a pipe gets the bytes unchanged. Of the
// C++ streams, std::cout, std::cerr and std::clog are their standard streams; any other
// stream (a string stream, a file) is not a terminal.
std::string ShownText(std::string_view text, std::FILE* stream);
std::string ShownText(std::string_view text, const std::ostream& stream);

// `text` with every control character that could move the cursor, repaint or retitle a
// terminal shown visibly instead: C0 controls but the line feed, DEL and stray bytes
// 0x80-0x9F as "\xHH", C1 controls (U+0080-U+009F) as "\u00HH". Printable text, line
// feeds (unless `escape_line_feeds`) and invalid UTF-8 outside that range are kept. Callers
// use ShownText or LogText, which decide when it applies.
std::string EscapeControlChars(std::string_view text, bool escape_line_feeds = false);

// `text` for one log line, whatever the log's stream: control characters escaped, the line
// feed too, so that outside text can neither drive a terminal nor forge a line of the log.
std::string LogText(std::string_view text);

}  // namespace quelora::util
