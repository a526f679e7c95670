// `symbols <file>...`: shows what each shared object holds for its symbol file and, with
// --output, writes the symbol file that `upload` would put in its bundle; with --address,
// what the service will make of addresses from the object or from its symbol file.
#include "cmd/symbols.hpp"

#include <iostream>
#include <memory>

#include "cli/command.hpp"
#include "symbols/object_report.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdSymbols() {
  auto cmd = std::make_unique<cli::Command>();
  auto options = std::make_shared<symbols::ReportOptions>();
  cmd->Use = "symbols <file>...";
  cmd->Short = "Show what shared objects hold for their symbol files";
  cmd->Example =
      "  # the function and source line of crash addresses, from the object or its symbol file\n"
      "  quelora-cli symbols libentry.so --address 0x1a2c,0x1b00";
  cmd->Flags().String("output", "", &options->output_dir, "",
                      "Write each object's symbol file into this `dir`, as upload makes it.");
  cmd->Flags().String("arch", "", &options->arch, "",
                      "Architecture name in the symbol file header (default from the machine: "
                      "x86_64, arm64-v8a, armeabi-v7a).");
  cmd->Flags().StringSlice("address", "", &options->addresses,
                           "Show the function and source line of these hexadecimal addresses "
                           "(a shared object or a .symbol file).");
  cmd->Flags().Bool("json", "", &options->json, false,
                    "Print the results as JSON on standard output.");
  cmd->Flags().Lookup("output")->value_is_path = true;
  cmd->Flags().Lookup("arch")->value_words = {"x86_64", "arm64-v8a", "armeabi-v7a"};
  cmd->ArgsArePaths = true;
  cmd->PreRunCheck = [options](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.empty()) return Fail("at least one shared object must be given");
    if (options->addresses && !options->output_dir.empty()) {
      return Fail("--address and --output cannot be used together");
    }
    return {};
  };
  cmd->Run = [options](cli::Command&, const cli::Args& args) -> Result<void> {
    std::ostream& out = std::cout;
    std::ostream& err = std::cerr;
    auto outcome = symbols::ReportObjects(args, *options, out, err, cli::WriteErrorLine);
    if (!outcome) return Fail(outcome.error());
    if (outcome->failed_files > 0) return Fail(cli::WorkNotDone("some files could not be read"));
    return {};
  };
  return cmd;
}

}  // namespace quelora::cmd
