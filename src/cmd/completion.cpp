// `completion bash|zsh|fish|powershell`: prints the completion script for the shell, made from the
// command tree so that it offers exactly the commands and flags of this program.
#include "cmd/completion.hpp"

#include <iostream>

#include "cli/completion.hpp"

namespace quelora::cmd {

std::unique_ptr<cli::Command> NewCmdCompletion() {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "completion bash|zsh|fish|powershell";
  cmd->Short = "Print a shell completion script (bash, zsh, fish or powershell)";
  cmd->Long =
      "Print a shell completion script (bash, zsh, fish or powershell).\n\n"
      "Load it in the current session (or from your shell's profile for every session):\n"
      "  source <(quelora-cli completion bash)\n"
      "  source <(quelora-cli completion zsh)\n"
      "  quelora-cli completion fish | source\n"
      "  quelora-cli completion powershell | Out-String | Invoke-Expression";
  cmd->ArgWords = {"bash", "zsh", "fish", "powershell"};
  cmd->RunWithUsage = [](cli::Command& self, const cli::Args& args) -> Result<void> {
    if (args.size() != 1) return Fail("give one shell: bash, zsh, fish or powershell");
    Result<std::string> script = cli::CompletionScript(self.Root(), args[0]);
    if (!script) return Fail(script.error());
    std::cout << *script << std::flush;
    return {};
  };
  return cmd;
}

}  // namespace quelora::cmd
