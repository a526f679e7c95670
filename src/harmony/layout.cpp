#include "harmony/layout.hpp"

#include <vector>

#include "util/file.hpp"
#include "util/path.hpp"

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

Result<KindMap> initOutDir(const CollectOption& option, const std::string& dir) {
  std::vector<std::string_view> kinds;
  if (option.SourceMap) kinds.push_back(kSourceMapKind);
  if (option.NameCache) kinds.push_back(kNameCacheKind);
  if (option.Symbol) kinds.push_back(kSymbolKind);
  KindMap map;
  for (std::string_view kind : kinds) {
    const std::string sub = util::JoinPath(dir, kind);
    if (auto made = util::MakeDirAll(sub, 0777); !made) return Fail(made.error());
    map.emplace(std::string(kind), sub);
  }
  return map;
}

std::string KindDir(const KindMap& sub_dirs, std::string_view kind) {
  auto it = sub_dirs.find(kind);
  return it == sub_dirs.end() ? std::string() : it->second;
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
