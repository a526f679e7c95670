// `crash resolve <crash log> [<debug info>...]`: the frames of a HarmonyOS NEXT fault log
// resolved locally, from the very files `upload` sends, before a release ships.
#include "cmd/crash.hpp"

#include <iostream>
#include <memory>

#include "cli/command.hpp"
#include "crash/run.hpp"
#include "platform/interrupt.hpp"

namespace quelora::cmd {
namespace {

struct ResolveFlags {
  crash::GatherOptions gather;
  bool json = false;
  bool allow_failure = false;
};

Result<void> runResolve(const ResolveFlags& flags, const cli::Args& args) {
  crash::ResolveRequest request;
  request.log = args.front();
  request.debugInfo.assign(args.begin() + 1, args.end());
  request.gather = flags.gather;
  request.json = flags.json;
  const platform::InterruptScope interrupts;
  Result<crash::ResolveOutcome> outcome =
      crash::ResolveCrashLog(request, std::cin, std::cout, std::cerr);
  if (!outcome) return Fail(outcome.error());
  if (outcome->frames == 0) {
    // Said even when failures are allowed: nothing was checked.
    cli::WriteErrorLine(std::cerr, request.log +
                                       ": no stack frames found (not a cppcrash or jscrash "
                                       "fault log?)");
    std::cerr.flush();
  } else if (outcome->resolved == outcome->appFrames) {
    return {};
  }
  // The summary has said how many were left: a CI job can gate a release on a sample crash.
  if (flags.allow_failure) return {};
  return Fail(cli::WorkNotDone("some app frames could not be resolved"));
}

std::unique_ptr<cli::Command> newCmdCrashResolve() {
  auto cmd = std::make_unique<cli::Command>();
  auto flags = std::make_shared<ResolveFlags>();
  cmd->Use = "resolve <crash log> [<debug info>...]";
  cmd->Short = "Resolve the frames of a cppcrash or jscrash log through the debug information";
  cmd->Long =
      "Resolves the app's frames of a HarmonyOS NEXT fault log (cppcrash or jscrash, \"-\" for\n"
      "standard input) through the files upload sends: native frames through the symbol file\n"
      "or shared object of the build id they name, ArkTS frames through their module's\n"
      "sourceMaps.map and nameCache.json. The debug information is any mix of upload bundles,\n"
      "project or module folders, other folders, .so, .symbol, source-map and name-cache\n"
      "files; without any, the working directory. The log is written again with the answer\n"
      "under each app frame; the run fails when an app frame could not be resolved.";
  cmd->Example =
      "  quelora-cli crash resolve cppcrash-com.example.app-20020048-1715000000000.log \\\n"
      "      'QueloraSymbol/QueloraSymbol&1.0.0&42.zip'\n"
      "  quelora-cli crash resolve jscrash-com.example.app-20020048-1715000000000.log ./MyApp";
  cmd->Flags().Bool("json", "", &flags->json, false,
                    "Print one record per frame as JSON on standard output.");
  cmd->Flags().String("product", "", &flags->gather.product, "default",
                      "The build product whose outputs a project gives.");
  cmd->Flags().String("target", "", &flags->gather.target, "default",
                      "The build target whose outputs a project gives.");
  cmd->Flags().Bool("allow-failure", "", &flags->allow_failure, false,
                    "End with status 0 even when app frames could not be resolved.");
  cmd->ArgsArePaths = true;
  cmd->PreRunCheck = [](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.empty()) return Fail("a crash log must be given");
    return {};
  };
  cmd->Run = [flags](cli::Command&, const cli::Args& args) { return runResolve(*flags, args); };
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdCrash() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "crash";
  cmd->Short = "Check locally that a crash log resolves through what upload sends";
  cmd->AddCommand(newCmdCrashResolve());
  return cmd;
}

}  // namespace quelora::cmd
