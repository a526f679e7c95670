#include "sourcemaps/decode.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/strings.hpp"
#include "util/json_shape.hpp"

namespace quelora::sourcemaps {
namespace {

using Json = nlohmann::json;

// Far deeper than any map (an index map nests five levels), far shallower than what would
// exhaust the stack of the code that walks or prints a decoded tree.
constexpr size_t kMaxDepth = 256;
// The bytes of a value quoted in a message; the rest is cut.
constexpr size_t kMaxQuoted = 100;

// Text of the map as a message quotes it: cut short after kMaxQuoted bytes (at a character
// boundary) with "..." and its whole length.
std::string cutShort(std::string text) {
  if (text.size() <= kMaxQuoted) return text;
  size_t cut = kMaxQuoted;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  const size_t whole = text.size();
  text.resize(cut);
  return text + "... (" + std::to_string(whole) + " bytes)";
}

// A value as a message quotes it: its JSON text, cut short.
std::string quoted(const Json& value) {
  return cutShort(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The value of a base-64 digit, or -1.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string where(uint32_t line, size_t segment) {
  return " (generated line " + std::to_string(line + 1) + ", segment " +
         std::to_string(segment + 1) + ")";
}

std::string shownChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  std::string shown = "byte 0x";
  base::AppendHexByte(shown, u);
  return shown;
}

// Reads the mappings string into `out`, with indexes relative to this map's own lists and
// positions moved by (line_offset, column_offset). Stops at the first bad segment.
void decodeMappings(std::string_view text, uint32_t line_offset, uint32_t column_offset,
                    std::vector<Mapping>& out, std::vector<std::string>& errors) {
  uint32_t line = 0;
  size_t segment = 0;
  int64_t state[5] = {0, 0, 0, 0, 0};  // column, source, line, column, name
  size_t pos = 0;
  while (pos <= text.size()) {
    if (pos < text.size() && text[pos] == ';') {
      ++line;
      segment = 0;
      state[0] = 0;
      ++pos;
      continue;
    }
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      continue;
    }
    if (pos == text.size()) break;
    int64_t values[6];
    size_t count = 0;
    while (pos < text.size() && text[pos] != ',' && text[pos] != ';') {
      int64_t value = 0;
      int shift = 0;
      bool more = true;
      while (more) {
        if (pos >= text.size() || text[pos] == ',' || text[pos] == ';') {
          errors.push_back("mappings: a value is cut short" + where(line, segment));
          return;
        }
        const int digit = base64Value(text[pos]);
        if (digit < 0) {
          errors.push_back("mappings: bad base-64 VLQ character " + shownChar(text[pos]) +
                           where(line, segment));
          return;
        }
        ++pos;
        if (shift > 30) {
          errors.push_back("mappings: value out of range" + where(line, segment));
          return;
        }
        value |= static_cast<int64_t>(digit & 31) << shift;
        shift += 5;
        more = (digit & 32) != 0;
      }
      const bool negative = (value & 1) != 0;
      value >>= 1;
      if (value > std::numeric_limits<int32_t>::max()) {
        errors.push_back("mappings: value out of range" + where(line, segment));
        return;
      }
      if (count < 6) values[count] = negative ? -value : value;
      ++count;
    }
    if (count != 1 && count != 4 && count != 5) {
      errors.push_back("mappings: segment of " + std::to_string(count) + " values, not 1, 4 or 5" +
                       where(line, segment));
      return;
    }
    for (size_t i = 0; i < count; ++i) state[i] += values[i];
    for (size_t i = 0; i < count; ++i) {
      if (state[i] < 0 || state[i] > std::numeric_limits<int32_t>::max()) {
        errors.push_back("mappings: value out of range" + where(line, segment));
        return;
      }
    }
    Mapping m;
    m.genLine = line + line_offset;
    m.genColumn = static_cast<uint32_t>(state[0]) + (line == 0 ? column_offset : 0);
    if (count >= 4) {
      m.source = static_cast<int32_t>(state[1]);
      m.line = static_cast<uint32_t>(state[2]);
      m.column = static_cast<uint32_t>(state[3]);
    }
    if (count == 5) m.name = static_cast<int32_t>(state[4]);
    out.push_back(m);
    ++segment;
  }
}

std::string sourceWithRoot(const std::string& root, const std::string& source) {
  if (root.empty()) return source;
  return root + (root.ends_with('/') ? "" : "/") + source;
}

// The JSON parser's message without its "[json.exception...] " prefix.
std::string parseMessage(const std::exception& e) {
  std::string_view what = e.what();
  if (const size_t end = what.find("] "); what.starts_with("[") && end != std::string_view::npos) {
    what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// Adds one map (not an index map) to `into`, its mappings moved by the offset; `prefix` names
// the section in messages.
void addMap(const Json& map, uint32_t line_offset, uint32_t column_offset, uint32_t section,
            const std::string& prefix, SourceMap& into, bool& content_missing) {
  const size_t first_source = into.sources.size();
  const size_t first_name = into.names.size();
  std::string root;
  if (auto it = map.find("sourceRoot"); it != map.end() && it->is_string()) root = *it;
  if (auto it = map.find("sources"); it != map.end() && it->is_array()) {
    for (const Json& s : *it) {
      into.sources.push_back(sourceWithRoot(root, s.is_string() ? s.get<std::string>() : ""));
    }
  } else {
    into.errors.push_back(prefix + "sources is missing or not a list");
  }
  if (auto it = map.find("names"); it != map.end() && it->is_array()) {
    for (const Json& s : *it) into.names.push_back(s.is_string() ? s.get<std::string>() : "");
  }
  const size_t sources = into.sources.size() - first_source;
  const size_t names = into.names.size() - first_name;
  if (auto it = map.find("sourcesContent"); it != map.end() && it->is_array()) {
    into.sourcesContent = into.sourcesContent.value_or(0) + it->size();
    if (it->size() < sources) {
      into.warnings.push_back(prefix + "sourcesContent has " + std::to_string(it->size()) +
                              " entries for " + std::to_string(sources) + " sources");
    }
  } else if (sources > 0) {
    content_missing = true;
  }

  std::vector<Mapping> decoded;
  auto mappings = map.find("mappings");
  if (mappings == map.end() || !mappings->is_string()) {
    into.errors.push_back(prefix + "mappings is missing or not a string");
    return;
  }
  std::vector<std::string> errors;
  decodeMappings(mappings->get_ref<const std::string&>(), line_offset, column_offset, decoded,
                 errors);
  for (std::string& e : errors) into.errors.push_back(prefix + e);

  // An index outside its list: reported once per list, at its first place, with the count.
  struct Outside {
    const char* list;
    size_t count = 0;
    std::string first;
    // Whether `index` lies outside a list of `size` entries; notes the first such mapping.
    bool Check(int32_t index, size_t size, const Mapping& m) {
      if (index < 0 || static_cast<size_t>(index) < size) return false;
      if (count++ == 0) {
        first = std::string(list) + " index " + std::to_string(index) + " outside " + list + "s (" +
                std::to_string(size) + " entries) at generated line " +
                std::to_string(m.genLine + 1) + ", column " + std::to_string(m.genColumn + 1);
      }
      return true;
    }
    void Report(const std::string& prefix, std::vector<std::string>& errors) const {
      if (count == 0) return;
      errors.push_back(prefix + first +
                       (count > 1 ? " (and " + std::to_string(count - 1) + " more mappings)" : ""));
    }
  };
  Outside bad_source{"source", 0, ""}, bad_name{"name", 0, ""};
  for (Mapping& m : decoded) {
    if (bad_source.Check(m.source, sources, m) || bad_name.Check(m.name, names, m)) continue;
    if (m.source >= 0) m.source += static_cast<int32_t>(first_source);
    if (m.name >= 0) m.name += static_cast<int32_t>(first_name);
    m.section = section;
    into.mappings.push_back(m);
  }
  bad_source.Report(prefix, into.errors);
  bad_name.Report(prefix, into.errors);
}

Result<uint32_t> offsetField(const Json& offset, const char* key) {
  auto it = offset.find(key);
  if (it == offset.end() || !it->is_number_unsigned() ||
      it->get<uint64_t>() > std::numeric_limits<int32_t>::max()) {
    return std::unexpected(Error(std::string("offset.") + key + " is not a line number"));
  }
  return static_cast<uint32_t>(it->get<uint64_t>());
}

}  // namespace

bool IsMachinePath(std::string_view source) {
  if (source.starts_with("file:")) return true;
  if (source.starts_with("/") && !source.starts_with("//")) return true;
  if (source.starts_with("\\\\")) return true;
  return source.size() >= 3 && std::isalpha(static_cast<unsigned char>(source[0])) &&
         source[1] == ':' && (source[2] == '\\' || source[2] == '/');
}

SourceMap DecodeSourceMap(std::string_view text) {
  SourceMap map;
  Json doc;
  if (auto shape = util::CheckJsonShape(text, kMaxDepth, std::numeric_limits<size_t>::max());
      !shape) {
    map.errors.push_back("not read: " + shape.error().message());
    return map;
  }
  try {
    doc = Json::parse(text);
  } catch (const std::exception& e) {
    map.errors.push_back("not JSON: " + parseMessage(e));
    return map;
  }
  if (!doc.is_object()) {
    map.errors.push_back("not JSON: the map is not a JSON object");
    return map;
  }
  auto version = doc.find("version");
  if (version == doc.end()) {
    map.errors.push_back("version is missing, not 3");
  } else if (!version->is_number_integer() || version->get<int64_t>() != 3) {
    map.errors.push_back("version is " + quoted(*version) + ", not 3");
  }

  bool content_missing = false;
  if (auto sections = doc.find("sections"); sections != doc.end()) {
    if (!sections->is_array()) {
      map.errors.push_back("sections is not a list");
      return map;
    }
    for (size_t i = 0; i < sections->size(); ++i) {
      const Json& section = (*sections)[i];
      const std::string prefix = "section " + std::to_string(i + 1) + ": ";
      auto offset = section.is_object() ? section.find("offset") : section.end();
      auto inner = section.is_object() ? section.find("map") : section.end();
      if (!section.is_object() || offset == section.end() || !offset->is_object()) {
        map.errors.push_back(prefix + "no offset");
        continue;
      }
      Result<uint32_t> line = offsetField(*offset, "line");
      Result<uint32_t> column = offsetField(*offset, "column");
      if (!line || !column) {
        map.errors.push_back(prefix + (!line ? line.error() : column.error()).message());
        continue;
      }
      const auto index = static_cast<uint32_t>(map.sections.size());
      map.sections.push_back(Section{*line, *column});
      if (inner == section.end() || !inner->is_object()) {
        map.errors.push_back(prefix + "no embedded map (a section naming a url is not read)");
        continue;
      }
      addMap(*inner, *line, *column, index, prefix, map, content_missing);
    }
  } else {
    addMap(doc, 0, 0, 0, "", map, content_missing);
  }

  if (content_missing) map.warnings.insert(map.warnings.begin(), "no sourcesContent");
  size_t machine = 0;
  std::string first;
  for (const std::string& s : map.sources) {
    if (IsMachinePath(s) && machine++ == 0) first = s;
  }
  if (machine > 0) {
    map.warnings.push_back(
        "sources given as absolute paths of the build machine: " + cutShort(first) +
        (machine > 1 ? " (and " + std::to_string(machine - 1) + " more)" : ""));
  }
  std::stable_sort(
      map.mappings.begin(), map.mappings.end(), [](const Mapping& a, const Mapping& b) {
        return a.genLine != b.genLine ? a.genLine < b.genLine : a.genColumn < b.genColumn;
      });
  return map;
}

const Mapping* FindMapping(const SourceMap& map, uint32_t line, uint32_t column) {
  const auto before = [](uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2) {
    return l1 != l2 ? l1 < l2 : c1 < c2;
  };
  // In an index map, the section the position lies in: the last to start at or before it.
  std::optional<uint32_t> section;
  for (size_t i = 0; i < map.sections.size(); ++i) {
    const Section& s = map.sections[i];
    if (before(line, column, s.line, s.column)) continue;
    if (!section ||
        !before(s.line, s.column, map.sections[*section].line, map.sections[*section].column)) {
      section = static_cast<uint32_t>(i);
    }
  }
  if (!map.sections.empty() && !section) return nullptr;
  // The first mapping after (line, column); the ones before it on that line are candidates.
  auto after = std::upper_bound(map.mappings.begin(), map.mappings.end(), std::pair(line, column),
                                [&](const auto& pos, const Mapping& m) {
                                  return before(pos.first, pos.second, m.genLine, m.genColumn);
                                });
  while (after != map.mappings.begin()) {
    const Mapping& found = *--after;
    if (found.genLine != line) return nullptr;
    if (!section || found.section == *section) return &found;
    // A mapping of another section that reaches into this one: only this section's count.
    const Section& s = map.sections[*section];
    if (before(found.genLine, found.genColumn, s.line, s.column)) return nullptr;
  }
  return nullptr;
}

}  // namespace quelora::sourcemaps
