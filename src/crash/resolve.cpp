#include "crash/resolve.hpp"

#include <new>
#include <vector>

#include "crash/name_cache.hpp"
#include "symbols/address_lookup.hpp"
#include "util/path.hpp"

namespace quelora::crash {
namespace {

Answer unresolved(std::string reason) {
  Answer a;
  a.reason = std::move(reason);
  return a;
}

// "<id> (<origin>)", or "no build id (<origin>)".
std::string idOf(const NativeSource& s) {
  const std::string& id = s.gnuBuildId.empty() ? s.buildId : s.gnuBuildId;
  return (id.empty() ? std::string("no build id") : id) + " (" + s.origin + ")";
}

std::string listIds(const std::vector<NativeSource*>& sources) {
  std::string out;
  for (const NativeSource* s : sources) out += (out.empty() ? "" : ", ") + idOf(*s);
  return out;
}

// Whether the module's source maps are among the files: collected for it, or holding its keys.
bool isModuleMap(JsonSource& map, const std::string& module) {
  if (map.module == module) return true;
  const Result<nlohmann::json>& doc = Document(map);
  if (!doc) return false;
  const std::string prefix = module + "|";
  for (const auto& [key, value] : doc->items()) {
    if (key.starts_with(prefix)) return true;
  }
  return false;
}

// The fields of an entry that a lookup reads, as a map of their own: what else the entry holds
// (or a value nested without end) is never written out again.
nlohmann::json mapFields(const nlohmann::json& entry) {
  nlohmann::json map = nlohmann::json::object();
  for (const char* key : {"version", "sourceRoot", "mappings"}) {
    if (auto it = entry.find(key); it != entry.end() && it->is_primitive()) map[key] = *it;
  }
  for (const char* key : {"sources", "names"}) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_array()) continue;
    nlohmann::json list = nlohmann::json::array();
    for (const nlohmann::json& item : *it) list.push_back(item.is_string() ? item : "");
    map[key] = std::move(list);
  }
  return map;
}

}  // namespace

bool BuildIdMatches(std::string_view crash, std::string_view gnu, std::string_view key) {
  if (crash.empty()) return false;
  if (!gnu.empty()) return crash == gnu || (crash.size() == 32 && gnu.starts_with(crash));
  if (key.size() != 32) return false;
  if (crash == key) return true;  // a 16-byte id is its own key
  if (crash.size() == 40) return crash.ends_with(key);
  // The first 32 digits of a 40-digit id whose last 32 are the key: they share 24 digits.
  return crash.size() == 32 && crash.substr(8) == key.substr(0, 24);
}

Answer Resolver::Native(const NativeFrame& frame) {
  const std::string library(util::BaseName(frame.path, util::PathStyle::Posix));
  std::vector<NativeSource*> named;
  for (NativeSource& s : info_.natives) {
    if (s.library == library) named.push_back(&s);
  }
  if (named.empty()) {
    return unresolved("no symbol file or shared object of " + library +
                      " in the debug information given");
  }
  std::vector<NativeSource*> usable;
  std::string problems;
  for (NativeSource* s : named) {
    Identify(*s);
    if (s->unusable) {
      problems += (problems.empty() ? "" : "; ") + s->unusable->message();
    } else {
      usable.push_back(s);
    }
  }
  if (usable.empty()) return unresolved(library + " could not be read: " + problems);

  // The frame's architecture folder chooses among the builds of other architectures.
  const std::string arch = ArchOfDevicePath(frame.path);
  std::vector<NativeSource*> same_arch;
  for (NativeSource* s : usable) {
    if (arch.empty() || s->arch.empty() || s->arch == arch) same_arch.push_back(s);
  }

  NativeSource* chosen = nullptr;
  if (!frame.buildId.empty()) {
    for (NativeSource* s : usable) {
      if (BuildIdMatches(frame.buildId, s->gnuBuildId, s->buildId)) {
        chosen = s;
        break;
      }
    }
    if (chosen == nullptr) {
      // The commonest reason a service cannot resolve a crash: another build was uploaded.
      return unresolved(library + " here has " + listIds(same_arch.empty() ? usable : same_arch) +
                        ", the crash has " + frame.buildId + ": not the build that crashed");
    }
  } else {
    if (same_arch.empty()) {
      return unresolved("no " + library + " for " + arch + " in the debug information given (" +
                        listIds(usable) + ")");
    }
    chosen = same_arch.front();
    for (NativeSource* s : same_arch) {
      // An object and its symbol file are one build: their keys agree.
      const bool same =
          s->buildId == chosen->buildId && (s->gnuBuildId.empty() || chosen->gnuBuildId.empty() ||
                                            s->gnuBuildId == chosen->gnuBuildId);
      if (!same) {
        return unresolved("the frame names no build id, and " + library + " here has " +
                          listIds(same_arch));
      }
    }
  }

  const Result<symbols::SymbolFile>& file = Symbols(*chosen);
  if (!file) return unresolved(file.error().message());
  const symbols::AddressAnswer found = symbols::LookUpDemangled(*file, frame.pc);
  if (!found.found) {
    return unresolved(symbols::Hex(frame.pc) + " lies outside every function of " + library + " (" +
                      chosen->origin + ")");
  }
  Answer a;
  a.resolved = true;
  a.function = found.function;
  a.offset = found.offset;
  if (found.startLine > 0) {
    a.file = found.file;
    a.line = found.startLine;
    a.lineEnd = found.endLine;
  }
  return a;
}

const sourcemaps::SourceMap& Resolver::Decoded(size_t map, const std::string& key) {
  auto at = decoded_.find({map, key});
  if (at != decoded_.end()) return at->second;
  const nlohmann::json& entry = Document(info_.maps[map])->at(key);
  sourcemaps::SourceMap decoded;
  try {
    if (entry.is_object()) {
      decoded = sourcemaps::DecodeSourceMap(mapFields(entry).dump());
    } else {
      decoded.errors.push_back("the entry is not a source map");
    }
  } catch (const std::bad_alloc&) {
    decoded = {};
    decoded.errors.push_back("too large to decode in memory");
  }
  return decoded_.emplace(std::pair(map, key), std::move(decoded)).first->second;
}

std::string Resolver::SourceNameOf(const ArkTsFrame& frame, const std::string& source,
                                   uint32_t line) {
  // The module's own caches first: a name means something only in its build.
  for (const bool own : {true, false}) {
    for (JsonSource& cache : info_.nameCaches) {
      if ((cache.module == frame.module) != own) continue;
      const Result<nlohmann::json>& doc = Document(cache);
      if (!doc) continue;
      if (auto name = SourceName(*doc, source, frame.function, line)) return *name;
    }
  }
  return frame.function;
}

Answer Resolver::ArkTs(const ArkTsFrame& frame) {
  if (frame.key.empty()) {
    Answer a;
    a.resolved = true;
    a.function = frame.function;
    a.file = frame.file;
    a.line = a.lineEnd = frame.line;
    a.column = frame.column;
    a.note = "already in source form";
    return a;
  }
  std::string unreadable;
  std::optional<size_t> found;
  for (size_t i = 0; i < info_.maps.size() && !found; ++i) {
    const Result<nlohmann::json>& doc = Document(info_.maps[i]);
    if (!doc) {
      unreadable += "; " + doc.error().message();
    } else if (doc->contains(frame.key)) {
      found = i;
    }
  }
  if (!found) {
    std::string of_module;
    for (JsonSource& map : info_.maps) {
      if (isModuleMap(map, frame.module)) of_module += (of_module.empty() ? "" : ", ") + map.origin;
    }
    if (!of_module.empty()) {
      return unresolved("the source maps of module " + frame.module + " (" + of_module +
                        ") hold no " + frame.key + unreadable);
    }
    return unresolved("no source map of module " + frame.module + ": looked for " +
                      LookedForMap(info_, frame.module) + unreadable);
  }
  const JsonSource& map = info_.maps[*found];
  const sourcemaps::SourceMap& decoded = Decoded(*found, frame.key);
  if (decoded.mappings.empty() && !decoded.errors.empty()) {
    return unresolved("the map of " + frame.key + " in " + map.origin +
                      " does not decode: " + decoded.errors.front());
  }
  const sourcemaps::Mapping* m =
      frame.line > 0 && frame.column > 0
          ? sourcemaps::FindMapping(decoded, frame.line - 1, frame.column - 1)
          : nullptr;
  if (m == nullptr || m->source < 0) {
    return unresolved("no mapping at line " + std::to_string(frame.line) + ", column " +
                      std::to_string(frame.column) + " in the map of " + frame.key + " (" +
                      map.origin + ")");
  }
  Answer a;
  a.resolved = true;
  a.file = decoded.sources[static_cast<size_t>(m->source)];
  a.line = a.lineEnd = static_cast<int64_t>(m->line) + 1;
  a.column = static_cast<int64_t>(m->column) + 1;
  a.function = SourceNameOf(frame, a.file, static_cast<uint32_t>(a.line));
  return a;
}

}  // namespace quelora::crash
