// The init command: writes .queloraclirc.toml from interactive answers or defaults.
#include "cmd/init.hpp"

#include <cstdio>
#include <cstdlib>

namespace quelora::cmd {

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
  cmd->Run = [](cli::Command&, const cli::Args&) {
    std::fputs("Error: init is not available yet\n", stderr);
    std::exit(1);
  };
  return cmd;
}

}  // namespace quelora::cmd
