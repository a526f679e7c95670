#pragma once
// Resolving one frame against the debug information: a native frame through the symbol file of
// the build it names (the lookup of `symbols --address`), an ArkTS frame through its module's
// source map and name cache.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "crash/debug_info.hpp"
#include "crash/log_lines.hpp"
#include "sourcemaps/decode.hpp"

namespace quelora::crash {

struct Answer {
  bool resolved = false;
  std::string function;
  std::optional<uint64_t> offset;  // native: from the function's start
  std::string file;                // "" without line information
  int64_t line = 0;                // from 1; 0 for none
  int64_t lineEnd = 0;             // the last line when rows of several lines share the address
  int64_t column = 0;              // from 1; 0 for none (native frames)
  std::string reason;              // why the frame was not resolved
  std::string note;                // a resolved frame that needed nothing
};

// Whether the build id a crash names (`crash`, lower-case hex) is that of an object whose whole
// id is `gnu`, or, when that is not known, whose symbol file's key (its last 16 bytes) is
// `key`. A 32-digit id matches the first 32 digits of a 40-digit one, as fault logs may
// shorten it.
bool BuildIdMatches(std::string_view crash, std::string_view gnu, std::string_view key);

class Resolver {
 public:
  explicit Resolver(DebugInfo& info) : info_(info) {}

  Answer Native(const NativeFrame& frame);
  Answer ArkTs(const ArkTsFrame& frame);

 private:
  // The decoded map of `key` in the source-map file `map`, decoded once.
  const sourcemaps::SourceMap& Decoded(size_t map, const std::string& key);
  std::string SourceNameOf(const ArkTsFrame& frame, const std::string& source, uint32_t line);

  DebugInfo& info_;
  std::map<std::pair<size_t, std::string>, sourcemaps::SourceMap> decoded_;
};

}  // namespace quelora::crash
