#pragma once
// The program's start: its arguments as the user typed them, standard streams that carry
// UTF-8 and colours unchanged, and whether it was started from the desktop shell rather than
// from a console window.

#include <string>
#include <vector>

namespace quelora::platform {

// The program's arguments in UTF-8, its name first. On Windows they are read again from the
// UTF-16 command line: the narrow ones are in the ANSI code page, which loses every character
// it lacks (张三 becomes ??). Elsewhere they are argv as given.
class ProgramArguments {
 public:
  ProgramArguments(int argc, char** argv);
  int Count() const { return static_cast<int>(pointers_.size()) - 1; }
  char** Values() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;  // into args_, ended by a null pointer as argv is
};

// For the life of the run, on Windows: the standard streams pass bytes unchanged (no carriage
// return put before each line feed), and a console shows UTF-8 and interprets the colours'
// escape sequences; the console's settings come back at the end. Nothing elsewhere.
class ConsoleScope {
 public:
  ConsoleScope();
  // Not defaulted here: the Windows side gives the console its settings back.
  ~ConsoleScope();  // NOLINT(performance-trivially-destructible)
  ConsoleScope(const ConsoleScope&) = delete;
  ConsoleScope& operator=(const ConsoleScope&) = delete;
};

// What tells a start from the desktop shell (a double click in Explorer) from a start in a
// console window, a pipeline or a service.
struct ConsoleFacts {
  bool has_console_window = false;    // the process has a console with a window
  unsigned processes_on_console = 0;  // the processes attached to that console, this one included
  bool stdin_is_console = false;
  bool stdout_is_console = false;
  bool stderr_is_console = false;
};

// True only when the console was made for this process alone (no shell shares it) and all
// three standard streams are that console: a run with a pipe or file for any stream, or with
// no console at all, is never a desktop start.
bool IsDesktopShellStart(const ConsoleFacts& facts);

// The facts of this process; all false where there is no such thing (POSIX).
ConsoleFacts CurrentConsoleFacts();

inline bool StartedFromDesktopShell() { return IsDesktopShellStart(CurrentConsoleFacts()); }

}  // namespace quelora::platform
