#include "harmony/layout.hpp"

namespace quelora::harmony {
namespace {

std::string joinFields(std::initializer_list<std::string_view> fields) {
  std::string out;
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out += '&';
    out.append(f);
    first = false;
  }
  return out;
}

}  // namespace

std::vector<std::string> SelectedKinds(const CollectOption& option) {
  std::vector<std::string> kinds;
  if (option.SourceMap) kinds.emplace_back(kSourceMapKind);
  if (option.NameCache) kinds.emplace_back(kNameCacheKind);
  if (option.Symbol) kinds.emplace_back(kSymbolKind);
  return kinds;
}

bool IsSelected(const std::vector<std::string>& kinds, std::string_view kind) {
  for (const std::string& k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

std::string ModuleSourceMapName(std::string_view module, std::string_view package) {
  return joinFields({module, package, "sourceMaps.map"});
}

std::string ModuleNameCacheName(std::string_view module, std::string_view package) {
  return joinFields({module, package, "nameCache.json"});
}

std::string NormalFileName(std::string_view module, std::string_view package,
                           std::string_view base_name) {
  return joinFields({module, package, base_name});
}

std::string SymbolFileName(std::string_view module, std::string_view package, std::string_view arch,
                           std::string_view so_base_name) {
  return joinFields({module, package, arch, so_base_name}) + ".symbol";
}

bool IsSafeNameField(std::string_view field) {
  if (field.empty()) return false;
  for (const char c : field) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

}  // namespace quelora::harmony
