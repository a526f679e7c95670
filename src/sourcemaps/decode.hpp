#pragma once
// Decoding a source map (version 3) completely: its sources, names and every mapping, index
// maps (`sections`) included. Problems are collected rather than thrown, so that one reading
// of a map tells everything that is wrong with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelora::sourcemaps {

// One mapping: a position in the generated file (counted from 0), and, when the segment has
// more than one value, the original position and name.
struct Mapping {
  uint32_t genLine = 0;
  uint32_t genColumn = 0;
  int32_t source = -1;  // index into SourceMap::sources; -1 for a segment of one value
  uint32_t line = 0;
  uint32_t column = 0;
  int32_t name = -1;     // index into SourceMap::names; -1 for none
  uint32_t section = 0;  // index into SourceMap::sections of an index map; 0 otherwise
};

// Where a section of an index map starts in the generated file (counted from 0).
struct Section {
  uint32_t line = 0;
  uint32_t column = 0;
};

struct SourceMap {
  std::vector<std::string> sources;  // as listed, sourceRoot applied
  std::vector<std::string> names;
  // Entries of sourcesContent (null entries included); nothing when the map has none.
  std::optional<size_t> sourcesContent;
  std::vector<Mapping> mappings;  // ordered by generated position
  // Of an index map: every section whose offset could be read, in the map's order (also
  // those whose embedded map could not), so that a position in one never finds another's
  // mapping. Empty for a plain map.
  std::vector<Section> sections;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

// Decodes the text of a map. Errors: not JSON, `version` not 3, `mappings` that do not
// decode (a character outside base 64, a value cut short or out of range, a segment of a
// length other than 1, 4 or 5), source or name indexes outside their lists. Decoding of the
// mappings stops at the first segment that cannot be read; an index outside its list is
// reported once per list (with the count of such mappings) and the mapping left out.
// Warnings: a missing or short `sourcesContent`, sources that are absolute paths of the
// machine that built the map.
SourceMap DecodeSourceMap(std::string_view text);

// The mapping for a generated position (counted from 0): the last one on `line` at or before
// `column`; nothing when the line has none there. In an index map the position belongs to the
// last section that starts at or before it, and only that section's mappings answer.
const Mapping* FindMapping(const SourceMap& map, uint32_t line, uint32_t column);

// Whether a source names a file by an absolute path of a machine ("/home/...", "C:\...",
// "file:///...") rather than by a URL or a relative path.
bool IsMachinePath(std::string_view source);

}  // namespace quelora::sourcemaps
