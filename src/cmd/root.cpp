// The root command: global flags, configuration discovery before any hook, logging for
// every command, and the one place where a failed run becomes its exit status.
#include "cmd/root.hpp"

#include <cstdio>

#include "base/version.hpp"
#include "cmd/completion.hpp"
#include "cmd/init.hpp"
#include "cmd/network.hpp"
#include "cmd/release.hpp"
#include "cmd/runtime.hpp"
#include "cmd/sourcemaps.hpp"
#include "cmd/symbols.hpp"
#include "cmd/upload.hpp"
#include "config/config.hpp"
#include "config/environment.hpp"
#include "config/global_flags.hpp"
#include "logger/logger.hpp"
#include "platform/environment.hpp"
#include "platform/interrupt.hpp"
#include "symbols/demangler.hpp"

namespace quelora::cmd {
namespace {

// Configuration discovery runs before logging exists; its failure ends the run with the
// error line alone.
Result<void> initConfig() { return config::InitConfig(); }

void RegisterCommand(cli::Command& root, std::unique_ptr<cli::Command> cmd) {
  root.AddCommand(std::move(cmd));
}

std::unique_ptr<cli::Command> newRootCmd() {
  auto root = std::make_unique<cli::Command>();
  root->Use = "quelora-cli";
  root->Short = "QUELORA CLI";
  root->Version = base::kVersion;
  root->PersistentPreRun = [](cli::Command&, const cli::Args&) -> Result<void> {
    symbols::UseDemanglerSetting(platform::GetEnv(symbols::kDemanglerEnv));
    const auto no_color = platform::GetEnv("NO_COLOR");
    logger::InitLog(config::GlobalFlags.LogLevel, !no_color || no_color->empty());
    if (const std::string& level = config::GlobalFlags.LogLevel;
        !level.empty() && !logger::IsLevelName(level)) {
      logger::Warn("unknown log level \"", level,
                   "\", using INFO; available: DEBUG, INFO, WARN, ERROR");
    }
    return ApplyNetworkSettings();
  };

  auto& flags = root->PersistentFlags();
  flags.String("config", "", &config::ConfigPath, "",
               "Set configuration file read path. (default is ./.queloraclirc.toml or "
               "$HOME/.queloraclirc.toml)");
  flags.String("token", "", &config::GlobalFlags.Token, "", "Set auth token in command.");
  flags.String("beacon", "", &config::GlobalFlags.Beacon, "", "Set beacon in command.");
  flags.String("product-type", "", &config::GlobalFlags.ProductType, "",
               "Set product type in command.");
  flags.String("app-token", "", &config::GlobalFlags.AppToken, "", "Set app token in command");
  flags.String("log-level", "", &config::GlobalFlags.LogLevel, "",
               "Set log level, default is INFO, available: DEBUG, INFO, WARN, ERROR");
  flags.String("proxy", "", &config::GlobalFlags.Proxy, "",
               "Set the proxy of every request, e.g. http://user:password@proxy:3128");
  flags.String("ca-file", "", &config::GlobalFlags.CaFile, "",
               "Trust the certificate authorities in this PEM file besides the system's");
  flags.Lookup("config")->value_is_path = true;
  flags.Lookup("ca-file")->value_is_path = true;
  flags.Lookup("product-type")->value_words = {"web", "mp", "app"};
  flags.Lookup("log-level")->value_words = {"DEBUG", "INFO", "WARN", "ERROR"};

  cli::OnInitialize(initConfig);

  RegisterCommand(*root, NewCmdInit());
  RegisterCommand(*root, NewCmdRelease());
  RegisterCommand(*root, NewCmdUpload());
  RegisterCommand(*root, NewCmdSymbols());
  RegisterCommand(*root, NewCmdSourcemaps());
  RegisterCommand(*root, NewCmdCompletion());
  return root;
}

}  // namespace

int Execute(int argc, char** argv) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  const cli::Args args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto r = root->Execute(args);
  // An interrupted command has stopped and cleaned up; the status tells the signal.
  if (const int signo = platform::InterruptSignal(); signo != 0) {
    logger::Warn("interrupted, stopped");
    return 128 + signo;
  }
  if (!r) {
    if (!cli::IsReported(r.error())) {
      cli::WriteErrorLine(*CurrentRuntime().err, r.error().message());
    }
    // A run whose work was not done fails the pipeline unless it says otherwise; errors of
    // use (a typo, a bad flag, a bad configuration) always fail it.
    if (cli::IsWorkFailed(r.error()) && config::AllowFailure(config::ProcessEnv())) return 0;
    return cli::ExitStatus(r.error());
  }
  return 0;
}

}  // namespace quelora::cmd
