// The init command: writes .queloraclirc.toml from interactive answers, or from the global
// flags and defaults with --yes.
#include "cmd/init.hpp"

#include <cstdio>
#include <functional>

#include "cli/prompt.hpp"
#include "cmd/runtime.hpp"
#include "config/config.hpp"
#include "config/global_flags.hpp"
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
      *CurrentRuntime().out << "Config file " << name << " already exists\n";
      return true;
    }
  }
  return false;
}

struct Answers {
  std::string product_type = "web";
  std::string token;
  std::string beacon;
  std::string app_name;
  std::string app_token;
};

// The values the global flags give; the rest keep their defaults.
Answers fromFlags() {
  const config::GlobalFlagsT& f = config::GlobalFlags;
  Answers a;
  if (!f.ProductType.empty()) a.product_type = f.ProductType;
  a.token = f.Token;
  a.beacon = f.Beacon;
  a.app_token = f.AppToken;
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
Result<Answers> askQuestions() {
  Answers a = fromFlags();
  const config::GlobalFlagsT& f = config::GlobalFlags;
  auto check = [&a]() { return config::CheckInitValues(a.beacon, a.product_type); };
  struct Question {
    std::string* answer;
    bool given;
    std::function<Result<std::string>()> ask;
  };
  const Question questions[] = {
      {&a.product_type, !f.ProductType.empty(),
       [] {
         return cli::AskSelect("Product type:", {"web", "mp", "app"});
       }},
      {&a.token, !f.Token.empty(), [] { return cli::AskPassword("Access token:"); }},
      {&a.beacon, !f.Beacon.empty(), [] { return cli::AskInput("CLI upload address:"); }},
      {&a.app_name, false, [] { return cli::AskInput("App release name:"); }},
      {&a.app_token, !f.AppToken.empty(), [] { return cli::AskInput("App Token:"); }},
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
Result<void> writeConfig(const Answers& a) {
  auto path = config::WriteConfig(a.beacon, a.product_type, a.app_name, a.app_token, a.token);
  if (!path) return Fail(path.error());
  if (!path->empty()) *CurrentRuntime().out << "Wrote to " << *path << "\n" << std::flush;
  return {};
}

Result<void> runInit(bool yes) {
  if (yes) {
    if (checkConfigFileExists()) return {};
    return writeConfig(fromFlags());
  }
  if (util::FileExists(kWritten)) {
    auto replace = cli::AskConfirm(kReplaceQuestion);
    if (!replace) return Fail(explained(replace.error()));
    if (!*replace) return {};
  }
  auto asked = askQuestions();
  if (!asked) return Fail(asked.error());
  return writeConfig(*asked);
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdInit() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "init";
  cmd->Short = "Initialize the use environment";
  cmd->Long =
      "Initialization will generate a configuration file in the current directory according to "
      "the information you provide. Cli will obtain the configuration file .queloraclirc.toml "
      "from the current directory or home directory. You can also pass flags directly to use "
      "other commands.";
  static bool yes = false;
  cmd->Flags().Bool("yes", "y", &yes, false, "init quick");
  cmd->Run = [](cli::Command&, const cli::Args&) { return runInit(yes); };
  return cmd;
}

}  // namespace quelora::cmd
