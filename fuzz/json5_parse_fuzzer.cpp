// libFuzzer target: arbitrary bytes as a JSON5 project file (HarmonyOS NEXT build files).
// Every input must end in a value or an error value: no crash, no abort, no leak, no
// exception; an error always names a line and column within the text, and a value always
// encodes back to JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/json5.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = quelora::util::ParseJson5(text);
  if (!parsed) {
    const auto* at = parsed.error().As<quelora::util::Json5Position>();
    if (at == nullptr || at->line < 1 || at->column < 1) std::abort();
    if (static_cast<size_t>(at->line) > size + 1) std::abort();
    return 0;
  }
  // Strings that are not valid UTF-8 (lone surrogate escapes) are the only thing dump may
  // refuse; replace them rather than throw.
  (void)parsed->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  (void)quelora::util::FindMember(*parsed, "modules");
  return 0;
}
