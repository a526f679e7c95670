#pragma once
// `sourcemaps check`: the source maps that `release upload --sourcemap` would send, found by
// the same walk and pairing, each decoded completely and held against its JavaScript file.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "webbuild/candidates.hpp"

namespace quelora::sourcemaps {

// What was found about one map (or, for a map that a JavaScript file names but that is not
// there, about that missing map).
struct MapReport {
  std::string path;    // absolute
  std::string jsName;  // as an upload would send it; empty when unpaired
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  size_t mappings = 0;
};

struct CheckOutcome {
  std::vector<MapReport> maps;        // in the order the walk found them; missing maps last
  std::vector<std::string> left_out;  // what the walk could not read or unpack, one text each
};

// Walks `paths` as release upload does in source-map mode (settings.SourceMap is set here),
// checks every map found and every declaration that names a missing map. Extraction lines
// go to `out`, walk errors to `err`; the extraction directories are removed before it returns.
CheckOutcome CheckMaps(const std::vector<std::string>& paths, webbuild::CandidateSettings settings,
                       std::ostream& out, std::ostream& err);

// Checks the text of one map against its JavaScript file's line count (none: not checked).
MapReport CheckMapText(std::string_view text, std::optional<size_t> js_lines,
                       const std::string& js_path);

// The number of lines of a text: a last line without a line end counts.
size_t CountLines(std::string_view text);

}  // namespace quelora::sourcemaps
