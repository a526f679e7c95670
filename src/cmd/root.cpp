// The root command: global flags, configuration discovery before any hook, the settings and
// logging for every command, and the one place where a failed run becomes its exit status.
#include "cmd/root.hpp"

#include <iostream>

#include "base/version.hpp"
#include "cmd/completion.hpp"
#include "cmd/crash.hpp"
#include "cmd/init.hpp"
#include "cmd/release.hpp"
#include "cmd/session.hpp"
#include "cmd/sourcemaps.hpp"
#include "cmd/symbols.hpp"
#include "cmd/upload.hpp"
#include "logger/logger.hpp"
#include "platform/interrupt.hpp"

namespace quelora::cmd {
namespace {

constexpr std::string_view kLostOutput =
    "standard output could not be written: what this run printed there is incomplete";

std::unique_ptr<cli::Command> newRootCmd(Session& session) {
  auto root = std::make_unique<cli::Command>();
  root->Use = "quelora-cli";
  root->Short = "QUELORA CLI";
  root->Version = base::kVersion;
  root->PersistentPreRun = [&session](cli::Command&, const cli::Args&) -> Result<void> {
    if (auto started = session.Start(); !started) return started;
    if (const std::string& level = session.Settings().LogLevel;
        !level.empty() && !logger::IsLevelName(level)) {
      logger::Warn("unknown log level \"", level,
                   "\", using INFO; available: DEBUG, INFO, WARN, ERROR");
    }
    return {};
  };

  config::GlobalFlags& f = session.Flags();
  auto& flags = root->PersistentFlags();
  flags.String("config", "", &f.ConfigPath, "",
               "Set configuration file read path. (default is ./.queloraclirc.toml or "
               "$HOME/.queloraclirc.toml)");
  flags.String("token", "", &f.Token, "", "Set auth token in command.");
  flags.String("beacon", "", &f.Beacon, "", "Set beacon in command.");
  flags.String("product-type", "", &f.ProductType, "", "Set product type in command.");
  flags.String("app-token", "", &f.AppToken, "", "Set app token in command");
  flags.String("log-level", "", &f.LogLevel, "",
               "Set log level, default is INFO, available: DEBUG, INFO, WARN, ERROR");
  flags.String("proxy", "", &f.Proxy, "",
               "Set the proxy of every request, e.g. http://user:password@proxy:3128");
  flags.String("ca-file", "", &f.CaFile, "",
               "Trust the certificate authorities in this PEM file besides the system's");
  flags.Lookup("config")->value_is_path = true;
  flags.Lookup("ca-file")->value_is_path = true;
  flags.Lookup("product-type")->value_words = {"web", "mp", "app"};
  flags.Lookup("log-level")->value_words = {"DEBUG", "INFO", "WARN", "ERROR"};

  // Configuration discovery runs before logging exists; its failure ends the run with the
  // error line alone.
  root->OnInitialize([&session] { return session.Discover(); });

  root->AddCommand(NewCmdInit(session));
  root->AddCommand(NewCmdRelease(session));
  root->AddCommand(NewCmdUpload(session));
  root->AddCommand(NewCmdSymbols());
  root->AddCommand(NewCmdSourcemaps(session));
  root->AddCommand(NewCmdCrash());
  root->AddCommand(NewCmdCompletion());
  return root;
}

}  // namespace

int Execute(int argc, char** argv, const service::Context& injected) {
  Session session(injected, platform::GetEnv);
  std::unique_ptr<cli::Command> root = newRootCmd(session);
  const cli::Args args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto r = root->Execute(args);
  // An interrupted command has stopped and cleaned up; the status tells the signal.
  if (const int signo = platform::InterruptSignal(); signo != 0) {
    logger::Warn("interrupted, stopped");
    return 128 + signo;
  }
  int status = 0;
  if (!r) {
    if (!cli::IsReported(r.error())) cli::WriteErrorLine(std::cerr, r.error().message());
    // A run whose work was not done fails the pipeline unless it says otherwise; errors of
    // use (a typo, a bad flag, a bad configuration) always fail it.
    status = cli::IsWorkFailed(r.error()) && session.Settings().AllowFailure
                 ? 0
                 : cli::ExitStatus(r.error());
  }
  // Results that never reached standard output (a full disk, a file system gone) are lost
  // to the user whatever the command did; no opt-out covers that.
  if (!std::cout.flush()) {
    cli::WriteErrorLine(std::cerr, std::string(kLostOutput));
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace quelora::cmd
