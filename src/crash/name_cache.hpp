#pragma once
// An obfuscation name cache (nameCache.json) read backwards: from the name an obfuscated build
// ran under to the name in the source.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quelora::crash {

// The source name of `obfuscated`, a function of the source file `source` (as the source map
// names it, "entry/src/main/ets/pages/Index.ets") running at `line` of it (from 1), by the
// cache `doc`: a method whose line range holds `line` ("MemberMethodCache",
// "<name>:<first>:<last>"), the innermost when several do, else an identifier of that file
// ("IdentifierCache", "<scope>#<name>"). Nothing when the cache does not know the name (it
// was not obfuscated, or the cache is of another build).
std::optional<std::string> SourceName(const nlohmann::json& doc, std::string_view source,
                                      std::string_view obfuscated, uint32_t line);

}  // namespace quelora::crash
