// Reading configuration text: TOML parsing, case-insensitive names, lenient conversion of
// numbers and booleans to text, environment overrides of the keys the text holds.
#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "base/path_error.hpp"
#include "base/strings.hpp"
#include "config/config_file.hpp"
#include "platform/thread.hpp"

namespace quelora::config {
namespace {

const char* typeName(toml::node_type t) {
  switch (t) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    default:
      return "nothing";
  }
}

// Scalars that read as text. Error messages name the key and the type, never the value,
// because the value may be a token.
std::optional<std::string> asText(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return node.as_string()->get();
    case toml::node_type::integer:
      return std::to_string(node.as_integer()->get());
    case toml::node_type::floating_point:
      return DecimalText(node.as_floating_point()->get());
    case toml::node_type::boolean:
      return node.as_boolean()->get() ? "1" : "0";
    default:
      return std::nullopt;
  }
}

struct Field {
  std::string_view key;
  std::string* target;
};

// One known table of the file, with its keys lower-cased (a later spelling wins).
struct Section {
  std::map<std::string, const toml::node*> keys;
};

// toml++ builds, walks and frees nested tables recursively, so a small file of deeply dotted
// keys ([a.a.a...]) would overflow the stack. Each level needs a '.', '[' or '{' in the text,
// which bounds the depth; parsing runs on a stack sized for that bound, and text with more
// such characters than any configuration has is not taken for one.
constexpr size_t kMaxNestingMarks = 100'000;
constexpr size_t kStackPerMark = 1024;
constexpr size_t kBaseStack = size_t{1} << 20;
constexpr size_t kInlineMarks = 1000;  // few enough for the caller's own stack

ParsedConfig parseAndDecode(std::string_view text, const EnvLookup& env);

}  // namespace

std::string DecimalText(double value) {
  // TOML's own spellings for the values that have no decimal form.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation with the shortest digits that round-trip; 1e308 needs 309 digits.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return std::to_string(value);
  return std::string(buf, r.ptr);
}

ParsedConfig ParseConfigText(std::string_view text, const EnvLookup& env) {
  const size_t marks = static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return c == '.' || c == '[' || c == '{'; }));
  if (marks <= kInlineMarks) return parseAndDecode(text, env);
  ParsedConfig out;
  if (marks > kMaxNestingMarks) return out;
  // Without the thread the text is unread, which is not the same as no configuration.
  if (int err = platform::RunWithStack(kBaseStack + marks * kStackPerMark,
                                       [&] { out = parseAndDecode(text, env); });
      err != 0) {
    out.status = ParsedConfig::Status::DecodeFailed;
    out.error = base::SystemError("cannot start the configuration parser", err);
  }
  return out;
}

namespace {

ParsedConfig parseAndDecode(std::string_view text, const EnvLookup& env) {
  ParsedConfig out;
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    // Its description may quote the offending line (and so a token): only the place is kept.
    out.error_line = static_cast<int>(e.source().begin.line);
    out.error_column = static_cast<int>(e.source().begin.column);
    return out;
  } catch (const std::exception&) {
    return out;
  }

  std::vector<std::string> errors;
  std::map<std::string, Section> sections;  // "base", "auth"
  for (const auto& [name, node] : root) {
    std::string table = base::ToLowerAscii(name.str());
    if (table != "base" && table != "auth") continue;
    Section& section = sections[table];
    const toml::table* t = node.as_table();
    if (t == nullptr) {
      errors.push_back("'" + table + "' expected a table, got " + typeName(node.type()));
      continue;
    }
    for (const auto& [key, value] : *t) section.keys[base::ToLowerAscii(key.str())] = &value;
  }

  Config config;
  const std::pair<std::string_view, std::vector<Field>> layout[] = {
      {"base",
       {{"beacon", &config.Base.Beacon},
        {"product_type", &config.Base.ProductType},
        {"app_name", &config.Base.AppName},
        {"app_token", &config.Base.AppToken}}},
      {"auth", {{"token", &config.Auth.Token}}},
  };
  for (const auto& [table, fields] : layout) {
    auto section = sections.find(std::string(table));
    if (section == sections.end()) continue;
    for (const Field& field : fields) {
      auto it = section->second.keys.find(std::string(field.key));
      if (it == section->second.keys.end()) continue;
      // Only keys that the file holds can be overridden from the environment.
      auto var = env(base::ToUpperAscii(table) + "." + base::ToUpperAscii(field.key));
      if (var && !var->empty()) {
        *field.target = *var;
        continue;
      }
      if (auto v = asText(*it->second)) {
        *field.target = std::move(*v);
      } else {
        errors.push_back(std::string("'")
                             .append(table)
                             .append(".")
                             .append(field.key)
                             .append("' expected text, got ")
                             .append(typeName(it->second->type())));
      }
    }
  }

  if (!errors.empty()) {
    std::string message;
    for (const auto& e : errors) message += (message.empty() ? "" : "; ") + e;
    out.status = ParsedConfig::Status::DecodeFailed;
    out.error = Error(std::move(message));
    return out;
  }
  out.status = ParsedConfig::Status::Ok;
  out.config = std::move(config);
  return out;
}

}  // namespace

}  // namespace quelora::config
