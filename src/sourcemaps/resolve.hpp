#pragma once
// `sourcemaps resolve`: the original position of frames as browsers print them
// (<file>:<line>:<column>, counted from 1), through the map the pairing gives the file.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quelora::sourcemaps {

struct Frame {
  std::string file;
  uint32_t line = 0;    // from 1
  uint32_t column = 0;  // from 1
};

// Splits "<file>:<line>:<column>" at its last two colons (the file may hold colons itself).
Result<Frame> ParseFrame(std::string_view text);

struct Resolved {
  std::string frame;                 // as given
  std::string map;                   // the map used; empty when none was found
  std::optional<std::string> error;  // the frame could not be read or has no map
  bool mapped = false;               // a mapping with a source was found
  std::string source;
  uint32_t line = 0;    // from 1
  uint32_t column = 0;  // from 1
  std::optional<std::string> name;
};

// Resolves each frame, in order. With `map_path` set every frame uses that map; otherwise
// the file's sourceMappingURL names it, and failing that the map the pairing of
// `release upload --sourcemap` gives the file when its folder is walked. Walk messages go to
// `err`.
std::vector<Resolved> ResolveFrames(const std::vector<std::string>& frames,
                                    const std::string& map_path, std::ostream& err);

// The map the pairing gives the JavaScript file at `js_path`: the one at the path its
// sourceMappingURL names, else one of that name found in the file's folder.
Result<std::string> MapForFile(const std::string& js_path, std::ostream& err);

}  // namespace quelora::sourcemaps
