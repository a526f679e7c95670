#include "symbols/symbol_file_reader.hpp"

#include <algorithm>
#include <charconv>

namespace quelora::symbols {
namespace {

// Addresses are written as signed hexadecimal numbers, so one with the top bit set carries
// a minus sign.
bool parseAddress(std::string_view text, uint64_t& out) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  out = negative ? uint64_t{0} - value : value;
  return true;
}

bool parseLine(std::string_view text, int64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// "file:line" or "file:start-end"; the file may hold colons itself.
bool parsePosition(std::string_view text, SymbolFileRecord& r) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  r.file = std::string(text.substr(0, colon));
  const std::string_view lines = text.substr(colon + 1);
  const size_t dash = lines.find('-', 1);
  if (dash == std::string_view::npos) {
    if (!parseLine(lines, r.startLine)) return false;
    r.endLine = r.startLine;
    return true;
  }
  return parseLine(lines.substr(0, dash), r.startLine) &&
         parseLine(lines.substr(dash + 1), r.endLine);
}

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

}  // namespace

Result<SymbolFile> ReadSymbolFile(std::string_view text) {
  // Even a symbol file without a function has its header lines.
  if (text.empty()) return Fail("the file is empty");
  SymbolFile file;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    const std::vector<std::string_view> fields = splitTabs(line);
    if (fields.size() == 1 && file.records.empty()) {
      const size_t colon = line.find(": ");
      const size_t bare = line.ends_with(':') ? line.size() - 1 : std::string_view::npos;
      const size_t at = colon != std::string_view::npos ? colon : bare;
      if (at == std::string_view::npos) {
        return Fail("line " + std::to_string(number) + " is no header line");
      }
      file.header.emplace_back(std::string(line.substr(0, at)),
                               std::string(line.substr(std::min(line.size(), at + 2))));
      continue;
    }
    SymbolFileRecord r;
    if ((fields.size() != 4 && fields.size() != 5) || !parseAddress(fields[0], r.start) ||
        !parseAddress(fields[1], r.end) || !parsePosition(fields[3], r)) {
      return Fail("line " + std::to_string(number) + " is no symbol record");
    }
    // Lookups take the records as ranges in ascending order, as the writer leaves them.
    if (r.end < r.start) {
      return Fail("line " + std::to_string(number) +
                  " is no symbol record: it ends before it starts");
    }
    if (!file.records.empty() && r.start < file.records.back().start) {
      return Fail("line " + std::to_string(number) + " starts before the record above it");
    }
    r.name = std::string(fields[2]);
    r.displayName = std::string(fields.size() == 5 ? fields[4] : fields[2]);
    file.records.push_back(std::move(r));
  }
  return file;
}

AddressAnswer LookUpAddress(const SymbolFile& file, uint64_t address) {
  AddressAnswer answer;
  answer.address = address;
  const std::vector<SymbolFileRecord>& records = file.records;
  // Records stand in ascending start order; the last one starting at or before the address.
  auto after = std::upper_bound(records.begin(), records.end(), address,
                                [](uint64_t a, const SymbolFileRecord& r) { return a < r.start; });
  if (after == records.begin()) return answer;
  auto at = std::prev(after);
  if (address >= at->end) return answer;
  auto first = at;
  while (first != records.begin()) {
    auto before = std::prev(first);
    if (before->name != at->name || before->end != first->start) break;
    first = before;
  }
  answer.found = true;
  answer.function = at->displayName;
  answer.name = at->name;
  answer.functionStart = first->start;
  answer.offset = address - first->start;
  answer.file = at->file;
  answer.startLine = at->startLine;
  answer.endLine = at->endLine;
  return answer;
}

std::optional<uint64_t> ParseAddress(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Hex(uint64_t value) {
  char buf[2 + 16] = {'0', 'x'};
  const auto end = std::to_chars(buf + 2, buf + sizeof buf, value, 16).ptr;
  return std::string(buf, end);
}

}  // namespace quelora::symbols
