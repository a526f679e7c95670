// `symbols <file>...`: shows what each shared object holds for its symbol file and, with
// --output, writes the symbol file that `upload` would put in its bundle; with --address,
// what the service will make of addresses from the object or from its symbol file.
#include "cmd/symbols.hpp"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/runtime.hpp"
#include "symbols/address_lookup.hpp"
#include "symbols/inspect.hpp"
#include "util/file.hpp"
#include "util/json_out.hpp"
#include "util/shown_text.hpp"
#include "util/str.hpp"

namespace quelora::cmd {
namespace {

struct SymbolsFlags {
  std::string output;
  std::string arch;
  std::optional<std::vector<std::string>> addresses;
  bool json = false;
};

std::string hex(uint64_t n) {
  char buf[19];
  std::snprintf(buf, sizeof buf, "0x%" PRIx64, n);
  return buf;
}

std::string lines(const symbols::AddressAnswer& a) {
  return a.startLine == a.endLine ? std::to_string(a.startLine)
                                  : std::to_string(a.startLine) + "-" + std::to_string(a.endLine);
}

util::JsonObject answerJson(const std::string& path, const symbols::AddressAnswer& a) {
  util::JsonObject o{{"path", path}, {"address", hex(a.address)}};
  if (!a.found) {
    for (const char* key : {"function", "name", "start", "offset", "file", "line"}) {
      o.emplace_back(key, nullptr);
    }
    return o;
  }
  const bool has_line = a.startLine > 0;
  o.insert(o.end(), {{"function", a.function},
                     {"name", a.name},
                     {"start", hex(a.functionStart)},
                     {"offset", static_cast<int64_t>(a.offset)},
                     {"file", has_line ? util::JsonValue(a.file) : util::JsonValue(nullptr)},
                     {"line", has_line ? util::JsonValue(lines(a)) : util::JsonValue(nullptr)}});
  return o;
}

// --address: one line per address under the file's path.
Result<void> runAddresses(const SymbolsFlags& flags, const cli::Args& args) {
  std::ostream& out = *CurrentRuntime().out;
  std::ostream& err = *CurrentRuntime().err;
  std::vector<uint64_t> addresses;
  for (const std::string& text : *flags.addresses) {
    std::optional<uint64_t> a = symbols::ParseAddress(text);
    if (!a) return Fail("--address " + text + " is not a hexadecimal address");
    addresses.push_back(*a);
  }
  std::vector<util::JsonObject> list;
  bool failed = false;
  for (const std::string& path : args) {
    Result<symbols::SymbolFile> file = symbols::LoadSymbolFile(path);
    if (!file) {
      cli::WriteErrorLine(err, file.error().message());
      err << std::flush;
      failed = true;
      continue;
    }
    if (!flags.json) out << util::ShownText(path, out) << "\n";
    for (uint64_t address : addresses) {
      const symbols::AddressAnswer a = symbols::LookUpDemangled(*file, address);
      if (flags.json) {
        list.push_back(answerJson(path, a));
        continue;
      }
      out << "  " << hex(address) << "  ";
      if (!a.found) {
        out << "no function\n";
        continue;
      }
      out << util::ShownText(a.function, out) << " (" << hex(a.functionStart) << "+"
          << hex(a.offset) << ")  " << util::ShownText(a.file, out) << ":" << lines(a) << "\n";
    }
    out << std::flush;
  }
  if (flags.json) out << util::JsonList(list) << std::flush;
  if (failed) return Fail(cli::WorkNotDone("some files could not be read"));
  return {};
}

void printSummary(const std::string& path, const symbols::ElfSummary& s, std::ostream& out) {
  out << path << "\n"
      << "  class:      " << symbols::ElfClassName(s.elfClass) << "\n"
      << "  machine:    " << symbols::MachineName(s.machine) << "\n"
      << "  build id:   " << s.buildId << "\n"
      << "  GNU id:     " << (s.facts.gnuBuildId.empty() ? "none" : s.facts.gnuBuildId) << "\n"
      << "  DWARF:      "
      << (s.facts.dwarfVersion == 0 ? std::string("none") : std::to_string(s.facts.dwarfVersion))
      << "\n"
      << "  line info:  " << (s.HasLines() ? "yes" : "no") << "\n"
      << "  stripped:   " << (s.facts.stripped ? "yes" : "no") << "\n"
      << "  compressed: "
      << (s.facts.compressed.empty() ? "none" : util::Join(s.facts.compressed, ", ")) << "\n"
      << "  functions:  " << s.functions << "\n"
      << "  line rows:  " << s.lines << "\n";
}

util::JsonObject summaryJson(const std::string& path, const symbols::ElfSummary& s) {
  return {{"path", path},
          {"class", std::string(symbols::ElfClassName(s.elfClass))},
          {"machine", symbols::MachineName(s.machine)},
          {"buildId", s.buildId},
          {"gnuBuildId", s.facts.gnuBuildId},
          {"dwarfVersion", static_cast<int64_t>(s.facts.dwarfVersion)},
          {"hasLines", s.HasLines()},
          {"stripped", s.facts.stripped},
          {"compressed", s.facts.compressed},
          {"functions", static_cast<int64_t>(s.functions)},
          {"lines", static_cast<int64_t>(s.lines)}};
}

Result<void> runSymbols(const SymbolsFlags& flags, const cli::Args& args) {
  if (flags.addresses) return runAddresses(flags, args);
  std::ostream& out = *CurrentRuntime().out;
  std::ostream& err = *CurrentRuntime().err;
  if (!flags.output.empty()) {
    if (auto r = util::MakeDirAll(flags.output); !r) return Fail(r.error());
  }
  std::vector<util::JsonObject> list;
  bool failed = false;
  bool shown = false;
  for (const std::string& path : args) {
    Result<symbols::ElfSummary> summary = symbols::Inspect(path);
    Result<std::string> written = Fail("");
    if (summary && !flags.output.empty()) {
      written = symbols::WriteSymbolFileInto(flags.output, path, flags.arch, summary->machine);
    }
    const std::optional<Error> error =
        !summary
            ? std::optional(summary.error())
            : (!flags.output.empty() && !written ? std::optional(written.error()) : std::nullopt);
    if (error) {
      cli::WriteErrorLine(err, error->message());
      err << std::flush;
      failed = true;
    }
    if (flags.json) {
      util::JsonObject o = summary ? summaryJson(path, *summary) : util::JsonObject{{"path", path}};
      if (written) o.emplace_back("symbolFile", *written);
      if (error) o.emplace_back("error", error->message());
      list.push_back(std::move(o));
    } else if (summary) {
      if (shown) out << "\n";
      shown = true;
      printSummary(path, *summary, out);
      if (written) out << "  symbol file: " << *written << "\n";
    }
    out << std::flush;
  }
  if (flags.json) out << util::JsonList(list) << std::flush;
  if (failed) return Fail(cli::WorkNotDone("some files could not be read"));
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdSymbols() {
  auto cmd = std::make_unique<cli::Command>();
  auto flags = std::make_shared<SymbolsFlags>();
  cmd->Use = "symbols <file>...";
  cmd->Short = "Show what shared objects hold for their symbol files";
  cmd->Example =
      "  # the function and source line of crash addresses, from the object or its symbol file\n"
      "  quelora-cli symbols libentry.so --address 0x1a2c,0x1b00";
  cmd->Flags().String("output", "", &flags->output, "",
                      "Write each object's symbol file into this `dir`, as upload makes it.");
  cmd->Flags().String("arch", "", &flags->arch, "",
                      "Architecture name in the symbol file header (default from the machine: "
                      "x86_64, arm64-v8a, armeabi-v7a).");
  cmd->Flags().StringSlice("address", "", &flags->addresses,
                           "Show the function and source line of these hexadecimal addresses "
                           "(a shared object or a .symbol file).");
  cmd->Flags().Bool("json", "", &flags->json, false,
                    "Print the results as JSON on standard output.");
  cmd->Flags().Lookup("output")->value_is_path = true;
  cmd->Flags().Lookup("arch")->value_words = {"x86_64", "arm64-v8a", "armeabi-v7a"};
  cmd->ArgsArePaths = true;
  cmd->PreRunE = [flags](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.empty()) return Fail("at least one shared object must be given");
    if (flags->addresses && !flags->output.empty()) {
      return Fail("--address and --output cannot be used together");
    }
    return {};
  };
  cmd->Run = [flags](cli::Command&, const cli::Args& args) { return runSymbols(*flags, args); };
  return cmd;
}

}  // namespace quelora::cmd
