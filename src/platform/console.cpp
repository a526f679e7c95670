#include "platform/console.hpp"

namespace quelora::platform {

bool IsDesktopShellStart(const ConsoleFacts& facts) {
  return facts.has_console_window && facts.processes_on_console == 1 && facts.stdin_is_console &&
         facts.stdout_is_console && facts.stderr_is_console;
}

}  // namespace quelora::platform
