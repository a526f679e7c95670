#include "crash/name_cache.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

namespace quelora::crash {
namespace {

bool parseLine(std::string_view s, int64_t& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// The entry of the source file: by its name, else the one whose name ends with it (a map may
// name the file below the module, the cache below the project).
const nlohmann::json* fileEntry(const nlohmann::json& doc, std::string_view source) {
  if (!doc.is_object()) return nullptr;
  if (auto it = doc.find(std::string(source)); it != doc.end() && it->is_object()) return &*it;
  for (const auto& [name, entry] : doc.items()) {
    const std::string_view n = name;
    if (entry.is_object() && n.size() > source.size() && n.ends_with(source) &&
        n[n.size() - source.size() - 1] == '/') {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> SourceName(const nlohmann::json& doc, std::string_view source,
                                      std::string_view obfuscated, uint32_t line) {
  const nlohmann::json* entry = fileEntry(doc, source);
  if (entry == nullptr || obfuscated.empty()) return std::nullopt;

  std::optional<std::string> best;
  int64_t best_span = 0;
  if (auto methods = entry->find("MemberMethodCache");
      methods != entry->end() && methods->is_object()) {
    for (const auto& [key, value] : methods->items()) {
      if (!value.is_string() || value.get_ref<const std::string&>() != obfuscated) continue;
      // "<name>:<first line>:<last line>"
      const std::string_view k = key;
      const size_t last_colon = k.rfind(':');
      if (last_colon == std::string_view::npos || last_colon == 0) continue;
      const size_t first_colon = k.rfind(':', last_colon - 1);
      int64_t first = 0, last = 0;
      if (first_colon == std::string_view::npos || first_colon == 0 ||
          !parseLine(k.substr(first_colon + 1, last_colon - first_colon - 1), first) ||
          !parseLine(k.substr(last_colon + 1), last)) {
        continue;
      }
      if (line < first || line > last) continue;
      if (!best || last - first < best_span) {
        best = std::string(k.substr(0, first_colon));
        best_span = last - first;
      }
    }
  }
  if (best) return best;

  if (auto ids = entry->find("IdentifierCache"); ids != entry->end() && ids->is_object()) {
    for (const auto& [key, value] : ids->items()) {
      if (!value.is_string() || value.get_ref<const std::string&>() != obfuscated) continue;
      // "#name" at the top of the file, "<Class>#<method>#name" inside.
      const std::string_view k = key;
      const std::string_view name = k.substr(k.rfind('#') + 1);
      if (!name.empty()) return std::string(name);
    }
  }
  return std::nullopt;
}

}  // namespace quelora::crash
