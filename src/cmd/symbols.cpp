// `symbols <file>...`: shows what each shared object holds for its symbol file and, with
// --output, writes the symbol file that `upload` would put in its bundle.
#include "cmd/symbols.hpp"

#include <memory>
#include <ostream>
#include <string>

#include "cmd/runtime.hpp"
#include "symbols/inspect.hpp"
#include "util/file.hpp"
#include "util/json_out.hpp"

namespace quelora::cmd {
namespace {

struct SymbolsFlags {
  std::string output;
  std::string arch;
  bool json = false;
};

void printSummary(const std::string& path, const symbols::ElfSummary& s, std::ostream& out) {
  out << path << "\n"
      << "  class:      " << symbols::elfClassName(s.elfClass) << "\n"
      << "  machine:    " << symbols::machineName(s.machine) << "\n"
      << "  build id:   " << s.buildId << "\n"
      << "  line info:  " << (s.hasLines() ? "yes" : "no") << "\n"
      << "  functions:  " << s.functions << "\n"
      << "  line rows:  " << s.lines << "\n";
}

util::JsonObject summaryJson(const std::string& path, const symbols::ElfSummary& s) {
  return {{"path", path},
          {"class", std::string(symbols::elfClassName(s.elfClass))},
          {"machine", symbols::machineName(s.machine)},
          {"buildId", s.buildId},
          {"hasLines", s.hasLines()},
          {"functions", static_cast<int64_t>(s.functions)},
          {"lines", static_cast<int64_t>(s.lines)}};
}

Result<void> runSymbols(const SymbolsFlags& flags, const cli::Args& args) {
  std::ostream& out = *runtime().out;
  std::ostream& err = *runtime().err;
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
      written = symbols::writeSymbolFileInto(flags.output, path, flags.arch, summary->machine);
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
  cmd->Flags().String("output", "", &flags->output, "",
                      "Write each object's symbol file into this `dir`, as upload makes it.");
  cmd->Flags().String("arch", "", &flags->arch, "",
                      "Architecture name in the symbol file header (default from the machine: "
                      "x86_64, arm64-v8a, armeabi-v7a).");
  cmd->Flags().Bool("json", "", &flags->json, false,
                    "Print the results as JSON on standard output.");
  cmd->Flags().Lookup("output")->value_is_path = true;
  cmd->ArgsArePaths = true;
  cmd->PreRunE = [](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.empty()) return Fail("at least one shared object must be given");
    return {};
  };
  cmd->Run = [flags](cli::Command&, const cli::Args& args) { return runSymbols(*flags, args); };
  return cmd;
}

}  // namespace quelora::cmd
