// The init command: writes .queloraclirc.toml from interactive answers, or from the global
// flags and defaults with --yes.
#include "cmd/init.hpp"

#include <functional>
#include <iostream>

#include "cli/prompt.hpp"
#include "config/config.hpp"
#include "util/file.hpp"

namespace quelora::cmd {
namespace {

constexpr const char* kWritten = ".queloraclirc.toml";
constexpr const char* kReplaceQuestion = "Replace the existing .queloraclirc.toml?";

// Whether the working directory already holds a configuration file (only these two names
// count); says which one.
bool checkConfigFileExists() {
  for (const char* name : {kWritten, ".queloraclirc"}) {
    if (util::FileExists(name)) {
      std::cout << "Config file " << name << " already exists\n";
      return true;
    }
  }
  return false;
}

// The values the global flags give; the rest keep their defaults (the product type "web").
config::Config fromFlags(const config::GlobalFlags& f) {
  config::Config a;
  a.Base.ProductType = f.ProductType.empty() ? "web" : f.ProductType;
  a.Auth.Token = f.Token;
  a.Base.Beacon = f.Beacon;
  a.Base.AppToken = f.AppToken;
  return a;
}

// A question that cannot be asked for want of a terminal says how to go without one.
Error explained(Error e) {
  if (e.As<cli::NoTerminal>() == nullptr) return e;
  std::string text =
      e.message() + "; use init -y with --beacon, --token, --app-token and --product-type";
  return Error::Wrap(std::move(text), std::move(e));
}

// Asks the questions whose flag was not given; an address or product type that cannot be
// written ends the questions at once.
Result<config::Config> askQuestions(const Session& session) {
  const config::GlobalFlags& f = session.Flags();
  const bool color = session.Settings().Color;
  config::Config a = fromFlags(f);
  auto check = [&a]() { return config::CheckInitValues(a.Base.Beacon, a.Base.ProductType); };
  struct Question {
    std::string* answer;
    bool given;
    std::function<Result<std::string>()> ask;
  };
  const Question questions[] = {
      {&a.Base.ProductType, !f.ProductType.empty(),
       [color] {
         return cli::AskSelect("Product type:", {"web", "mp", "app"}, color);
       }},
      {&a.Auth.Token, !f.Token.empty(),
       [color] { return cli::AskPassword("Access token:", color); }},
      {&a.Base.Beacon, !f.Beacon.empty(),
       [color] { return cli::AskInput("CLI upload address:", color); }},
      {&a.Base.AppName, false, [color] { return cli::AskInput("App release name:", color); }},
      {&a.Base.AppToken, !f.AppToken.empty(),
       [color] { return cli::AskInput("App Token:", color); }},
  };
  if (auto r = check(); !r) return Fail(r.error());
  for (const auto& q : questions) {
    if (q.given) continue;
    auto r = q.ask();
    if (!r) return Fail(explained(r.error()));
    *q.answer = std::move(*r);
    if (auto c = check(); !c) return Fail(c.error());
  }
  return a;
}

// Writes the answers and says where (unless the working directory is unknown).
Result<void> writeConfig(const Session& session, const config::Config& answers) {
  auto path = config::WriteConfig(answers, session.Env());
  if (!path) return Fail(path.error());
  if (!path->empty()) std::cout << "Wrote to " << *path << "\n" << std::flush;
  return {};
}

Result<void> runInit(const Session& session, bool yes) {
  if (yes) {
    if (checkConfigFileExists()) return {};
    return writeConfig(session, fromFlags(session.Flags()));
  }
  if (util::FileExists(kWritten)) {
    auto replace = cli::AskConfirm(kReplaceQuestion, session.Settings().Color);
    if (!replace) return Fail(explained(replace.error()));
    if (!*replace) return {};
  }
  auto asked = askQuestions(session);
  if (!asked) return Fail(asked.error());
  return writeConfig(session, *asked);
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdInit(Session& session) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "init";
  cmd->Short = "Initialize the use environment";
  cmd->Long =
      "Initialization will generate a configuration file in the current directory according to "
      "the information you provide. Cli will obtain the configuration file .queloraclirc.toml "
      "from the current directory or home directory. You can also pass flags directly to use "
      "other commands.";
  auto yes = std::make_shared<bool>(false);
  cmd->Flags().Bool("yes", "y", yes.get(), false, "init quick");
  cmd->Run = [&session, yes](cli::Command&, const cli::Args&) { return runInit(session, *yes); };
  return cmd;
}

}  // namespace quelora::cmd
