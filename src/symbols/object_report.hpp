#pragma once
// The report of the `symbols` command: what each shared object holds for its symbol file
// (with the symbol file written on request), or what the symbol file of each file says of
// given addresses; as text or as one JSON list.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quelora::symbols {

struct ReportOptions {
  // Each object's symbol file is written into this directory, made when missing; empty: none.
  std::string output_dir;
  // The architecture the written symbol files name; empty: the one of the object's machine.
  std::string arch;
  // Set: what each file's symbol file says of these hexadecimal addresses, instead of the
  // summaries (a shared object is converted in memory, anything else read as a symbol file).
  std::optional<std::vector<std::string>> addresses;
  bool json = false;  // one JSON list of records on `out` instead of text
};

struct ReportOutcome {
  int failed_files = 0;  // files reported by an error line instead of (or beside) their results
};

// Writes the line that reports one file's error on `err`; the report flushes `err` after it.
using ErrorLineWriter = void (*)(std::ostream& err, std::string_view text);

// Reports on each of `paths` in order on `out`, flushed after each file. A file that cannot be
// read, or whose symbol file cannot be written, gets its error line on `err` as soon as that
// is known and counts in failed_files; the files after it are reported all the same. Fails,
// before writing anything, when an address is not hexadecimal or the output directory cannot
// be made.
Result<ReportOutcome> ReportObjects(const std::vector<std::string>& paths,
                                    const ReportOptions& options, std::ostream& out,
                                    std::ostream& err, ErrorLineWriter write_error_line);

}  // namespace quelora::symbols
