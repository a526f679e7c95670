#include "util/shown_text.hpp"

#include <iostream>

#include "platform/terminal.hpp"
#include "util/table.hpp"

namespace quelora::util {

std::string ShownText(std::string_view text, std::FILE* stream) {
  return platform::IsTerminal(stream) ? EscapeControlChars(text) : std::string(text);
}

std::string ShownText(std::string_view text, const std::ostream& stream) {
  const std::streambuf* buf = stream.rdbuf();
  std::FILE* file = nullptr;
  if (buf == std::cout.rdbuf()) {
    file = stdout;
  } else if (buf == std::cerr.rdbuf() || buf == std::clog.rdbuf()) {
    file = stderr;
  }
  return file != nullptr ? ShownText(text, file) : std::string(text);
}

std::string LogText(std::string_view text) { return EscapeControlChars(text, true); }

}  // namespace quelora::util
