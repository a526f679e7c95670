// libFuzzer target: arbitrary bytes as a source map, decoded completely. Every input must end
// in a map or in errors: no crash, no abort, no leak; every mapping kept names a source and a
// name inside their lists, and the mappings stand in generated order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sourcemaps/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelora::sourcemaps;
  const SourceMap map =
      DecodeSourceMap(std::string_view(reinterpret_cast<const char*>(data), size));
  const Mapping* previous = nullptr;
  for (const Mapping& m : map.mappings) {
    if (m.source >= 0 && static_cast<size_t>(m.source) >= map.sources.size()) std::abort();
    if (m.name >= 0 && static_cast<size_t>(m.name) >= map.names.size()) std::abort();
    if (previous != nullptr &&
        (previous->genLine > m.genLine ||
         (previous->genLine == m.genLine && previous->genColumn > m.genColumn))) {
      std::abort();
    }
    previous = &m;
    if (FindMapping(map, m.genLine, m.genColumn) == nullptr) std::abort();
  }
  return 0;
}
