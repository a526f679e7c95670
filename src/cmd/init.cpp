// The init command: writes .queloraclirc.toml from interactive answers or defaults.
#include "cmd/init.hpp"

#include <cstdio>
#include <functional>

#include "cli/prompt.hpp"
#include "cmd/runtime.hpp"
#include "config/config.hpp"
#include "util/file.hpp"

namespace quelora::cmd {
namespace {

// Whether the working directory already holds a configuration file (only these two names
// count); says which one.
bool checkConfigFileExists() {
  for (const char* name : {".queloraclirc.toml", ".queloraclirc"}) {
    if (util::FileExists(name)) {
      *runtime().out << "Config file " << name << " already exists\n";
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

Result<Answers> askQuestions() {
  Answers a;
  struct Question {
    std::string* answer;
    std::function<Result<std::string>()> ask;
  };
  const Question questions[] = {
      {&a.product_type,
       [] {
         return cli::AskSelect("Product type:", {"web", "mp", "app"});
       }},
      {&a.token, [] { return cli::AskPassword("Access token:"); }},
      {&a.beacon, [] { return cli::AskInput("CLI upload address:"); }},
      {&a.app_name, [] { return cli::AskInput("App release name:"); }},
      {&a.app_token, [] { return cli::AskInput("App Token:"); }},
  };
  for (const auto& q : questions) {
    auto r = q.ask();
    if (!r) return Fail(r.error());
    *q.answer = std::move(*r);
  }
  return a;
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
  cmd->Run = [](cli::Command&, const cli::Args&) -> Result<void> {
    Answers answers;
    if (yes) {
      if (checkConfigFileExists()) return {};
    } else {
      auto asked = askQuestions();
      if (!asked) return Fail(asked.error());
      answers = std::move(*asked);
    }
    return config::WriteConfig(answers.beacon, answers.product_type, answers.app_name,
                               answers.app_token, answers.token);
  };
  return cmd;
}

}  // namespace quelora::cmd
