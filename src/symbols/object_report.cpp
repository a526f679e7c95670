#include "symbols/object_report.hpp"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/path_error.hpp"
#include "symbols/address_lookup.hpp"
#include "symbols/inspect.hpp"
#include "symbols/symbol_file_reader.hpp"
#include "util/file.hpp"
#include "util/json_out.hpp"
#include "util/shown_text.hpp"
#include "util/str.hpp"

namespace quelora::symbols {
namespace {

void reportFailure(const std::string& text, std::ostream& err, ErrorLineWriter write_error_line,
                   ReportOutcome& outcome) {
  write_error_line(err, text);
  // Flushed at once, so that the line stands before the results of later files.
  err << std::flush;
  ++outcome.failed_files;
}

// Line 0 is the compiler's own code (no line of the source); a record whose rows run from 0
// to a line holds that one line, as llvm-addr2line answers.
std::string lineText(const AddressAnswer& a) {
  return a.startLine == a.endLine || a.startLine == 0
             ? std::to_string(a.endLine)
             : std::to_string(a.startLine) + "-" + std::to_string(a.endLine);
}

util::JsonObject answerJson(const std::string& path, const AddressAnswer& a) {
  util::JsonObject o{{"path", path}, {"address", Hex(a.address)}};
  if (!a.found) {
    for (const char* key : {"function", "name", "start", "offset", "file", "line"}) {
      o.emplace_back(key, nullptr);
    }
    return o;
  }
  const bool has_line = a.endLine > 0;
  o.insert(o.end(), {{"function", a.function},
                     {"name", a.name},
                     {"start", Hex(a.functionStart)},
                     {"offset", static_cast<int64_t>(a.offset)},
                     {"file", has_line ? util::JsonValue(a.file) : util::JsonValue(nullptr)},
                     {"line", has_line ? util::JsonValue(lineText(a)) : util::JsonValue(nullptr)}});
  return o;
}

void printAnswer(const AddressAnswer& a, std::ostream& out) {
  out << "  " << Hex(a.address) << "  ";
  if (!a.found) {
    out << "no function\n";
    return;
  }
  out << util::ShownText(a.function, out) << " (" << Hex(a.functionStart) << "+" << Hex(a.offset)
      << ")  " << util::ShownText(a.file, out) << ":" << lineText(a) << "\n";
}

// One line per address under the file's path.
Result<ReportOutcome> reportAddresses(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& texts, bool json,
                                      std::ostream& out, std::ostream& err,
                                      ErrorLineWriter write_error_line) {
  std::vector<uint64_t> addresses;
  for (const std::string& text : texts) {
    std::optional<uint64_t> a = ParseAddress(text);
    if (!a) return Fail("--address " + text + " is not a hexadecimal address");
    addresses.push_back(*a);
  }
  ReportOutcome outcome;
  std::vector<util::JsonObject> list;
  for (const std::string& path : paths) {
    Result<SymbolFile> file = LoadSymbolFile(path);
    if (!file) {
      std::string text = file.error().message();
      // "--address 0x1144 0x1160" takes the second address for a file.
      if (base::ErrorNumber(file.error()) == ENOENT && ParseAddress(path)) {
        text += "; --address takes a comma-separated list: --address " + util::Join(texts, ",") +
                "," + path;
      }
      reportFailure(text, err, write_error_line, outcome);
      continue;
    }
    if (!json) out << util::ShownText(path, out) << "\n";
    for (uint64_t address : addresses) {
      const AddressAnswer a = LookUpDemangled(*file, address);
      if (json) {
        list.push_back(answerJson(path, a));
      } else {
        printAnswer(a, out);
      }
    }
    out << std::flush;
  }
  if (json) out << util::JsonList(list) << std::flush;
  return outcome;
}

void printSummary(const std::string& path, const ElfSummary& s, std::ostream& out) {
  out << util::ShownText(path, out) << "\n"
      << "  class:      " << ElfClassName(s.elfClass) << "\n"
      << "  machine:    " << MachineName(s.machine) << "\n"
      << "  build id:   " << s.buildId << "\n"
      << "  GNU id:     " << (s.facts.gnuBuildId.empty() ? "none" : s.facts.gnuBuildId) << "\n"
      << "  DWARF:      "
      << (s.facts.dwarfVersion == 0 ? std::string("none") : std::to_string(s.facts.dwarfVersion))
      << "\n"
      << "  line info:  " << (s.HasLines() ? "yes" : "no") << "\n"
      << "  stripped:   " << (s.facts.stripped ? "yes" : "no") << "\n"
      << "  compressed: "
      << (s.facts.compressed.empty() ? "none"
                                     : util::ShownText(util::Join(s.facts.compressed, ", "), out))
      << "\n"
      << "  functions:  " << s.functions << "\n"
      << "  line rows:  " << s.lines << "\n";
}

util::JsonObject summaryJson(const std::string& path, const ElfSummary& s) {
  return {{"path", path},
          {"class", std::string(ElfClassName(s.elfClass))},
          {"machine", MachineName(s.machine)},
          {"buildId", s.buildId},
          {"gnuBuildId", s.facts.gnuBuildId},
          {"dwarfVersion", static_cast<int64_t>(s.facts.dwarfVersion)},
          {"hasLines", s.HasLines()},
          {"stripped", s.facts.stripped},
          {"compressed", s.facts.compressed},
          {"functions", static_cast<int64_t>(s.functions)},
          {"lines", static_cast<int64_t>(s.lines)}};
}

// Each object's summary, with the symbol file written when asked for; the summaries of a text
// report are parted by an empty line.
Result<ReportOutcome> reportSummaries(const std::vector<std::string>& paths,
                                      const ReportOptions& options, std::ostream& out,
                                      std::ostream& err, ErrorLineWriter write_error_line) {
  const bool write = !options.output_dir.empty();
  if (write) {
    if (auto r = util::MakeDirAll(options.output_dir); !r) return Fail(r.error());
  }
  ReportOutcome outcome;
  std::vector<util::JsonObject> list;
  bool shown = false;
  for (const std::string& path : paths) {
    Result<ElfSummary> summary = Inspect(path);
    std::optional<std::string> written;
    std::optional<Error> error;
    if (!summary) {
      error = summary.error();
    } else if (write) {
      Result<std::string> file =
          WriteSymbolFileInto(options.output_dir, path, options.arch, summary->machine);
      if (file) {
        written = std::move(*file);
      } else {
        error = file.error();
      }
    }
    if (error) reportFailure(error->message(), err, write_error_line, outcome);
    if (options.json) {
      util::JsonObject o = summary ? summaryJson(path, *summary) : util::JsonObject{{"path", path}};
      if (written) o.emplace_back("symbolFile", *written);
      if (error) o.emplace_back("error", error->message());
      list.push_back(std::move(o));
    } else if (summary) {
      if (shown) out << "\n";
      shown = true;
      printSummary(path, *summary, out);
      if (written) out << "  symbol file: " << util::ShownText(*written, out) << "\n";
    }
    out << std::flush;
  }
  if (options.json) out << util::JsonList(list) << std::flush;
  return outcome;
}

}  // namespace

Result<ReportOutcome> ReportObjects(const std::vector<std::string>& paths,
                                    const ReportOptions& options, std::ostream& out,
                                    std::ostream& err, ErrorLineWriter write_error_line) {
  if (options.addresses) {
    return reportAddresses(paths, *options.addresses, options.json, out, err, write_error_line);
  }
  return reportSummaries(paths, options, out, err, write_error_line);
}

}  // namespace quelora::symbols
