#pragma once
// A small command-tree engine: nested commands, local and persistent flags, hooks run from
// the root down, generated help and the error frames users see. Its texts follow the
// conventions of the widely used cobra/pflag parsers, which users of such tools expect.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quelora::cli {

class Command;
using Args = std::vector<std::string>;
// A hook or action whose error ends the run at once: the engine writes "Error: <text>" on one
// line, without the usage, and the run fails. Nothing ends the process from inside a run, so
// destructors (temporary directories, worker threads) always run.
using HookFn = std::function<Result<void>(Command&, const Args&)>;
// A pre-run check or action that returns an error to the parser's error frame (the error,
// then the usage).
using CheckFn = std::function<Result<void>(Command&, const Args&)>;

// The payload of the error Execute returns once it has written the error line itself, so
// that the caller does not write it again.
struct ReportedError {
  bool work_failed = false;  // the action's error was a WorkFailed one
  int status = 1;            // the exit status the error asks for (see ExitStatus)
};
inline bool IsReported(const Error& e) { return e.As<ReportedError>() != nullptr; }

// The payload of an action's error when the work was not done but the command has already
// shown why (a result table, an outcome line): the run fails with status 1 and the engine
// writes nothing more.
struct WorkFailed {
  bool shown = true;  // false: the engine writes "Error: <text>" itself
};
// The work was not done. With `shown` (the command has said why: a result table, an outcome
// line, its own error line) the engine writes nothing more; without, it writes
// "Error: <what>" as for any action error. Either way the run fails with status 1 unless
// failures are allowed.
inline Error WorkNotDone(std::string what, bool shown = true) {
  return Error(std::move(what), WorkFailed{shown});
}

// Writes the error line the user sees, "Error: <text>", with the text made safe for `err`
// (util::ShownText). Every such line of the program is written here.
void WriteErrorLine(std::ostream& err, std::string_view text);
inline bool IsWorkFailed(const Error& e) {
  const ReportedError* r = e.As<ReportedError>();
  return e.As<WorkFailed>() != nullptr || (r != nullptr && r->work_failed);
}

// The payload of an action's error when the user stopped it (Ctrl-C at a prompt): the error
// line is written as for any action error and the run ends with status 130, the status a
// shell gives a program ended by SIGINT.
struct Interrupted {};
inline constexpr int kInterruptedStatus = 130;

// The exit status a failed run ends with: 130 when it was interrupted, else 1.
inline int ExitStatus(const Error& e) {
  if (const ReportedError* r = e.As<ReportedError>()) return r->status;
  return e.As<Interrupted>() != nullptr ? kInterruptedStatus : 1;
}

enum class FlagKind { String, Bool, Int, StringSlice };

struct Flag {
  std::string name;
  std::string shorthand;  // one letter or empty
  std::string usage;
  FlagKind kind = FlagKind::String;
  std::string default_text;  // default as shown in help (empty/zero defaults are not shown)
  bool changed = false;
  // Targets; exactly one is set, according to kind.
  std::string* str = nullptr;
  bool* boolean = nullptr;
  int64_t* integer = nullptr;
  std::optional<std::vector<std::string>>* list = nullptr;
  // What shell completion offers for the value: these words, or file paths.
  std::vector<std::string> value_words;
  bool value_is_path = false;
};

// Sets `flag` from its command-line text and marks it changed; a list flag's first use
// replaces the list and later uses append. The error names the value and the flag.
Result<void> SetFlagValue(Flag& flag, const std::string& value);
// Help lines for `flags`: sorted by name, help texts aligned three spaces after the longest
// "-x, --name type" column, non-zero defaults shown; one line each, newline-terminated.
std::string FlagUsages(std::vector<const Flag*> flags);

class FlagSet {
 public:
  void String(std::string name, std::string shorthand, std::string* target, std::string def,
              std::string usage);
  void Bool(std::string name, std::string shorthand, bool* target, bool def, std::string usage);
  void Int(std::string name, std::string shorthand, int64_t* target, int64_t def,
           std::string usage);
  // Comma-separated values, repeatable; the target stays std::nullopt until the flag is used.
  void StringSlice(std::string name, std::string shorthand,
                   std::optional<std::vector<std::string>>* target, std::string usage);

  Flag* Lookup(const std::string& name);
  Flag* LookupShorthand(const std::string& shorthand);
  const Flag* Lookup(const std::string& name) const;
  bool Changed(const std::string& name) const;
  std::vector<std::unique_ptr<Flag>>& All() { return flags_; }
  const std::vector<std::unique_ptr<Flag>>& All() const { return flags_; }

 private:
  Flag& Add(std::string name, std::string shorthand, FlagKind kind, std::string usage);
  std::vector<std::unique_ptr<Flag>> flags_;
};

class Command {
 public:
  std::string Use;      // first word is the command's name
  std::string Short;    // one-line description shown in listings
  std::string Long;     // shown at the top of its help when set
  std::string Version;  // root only: adds -v/--version
  std::string Example;  // shown under "Examples:" in its help, as written
  // What shell completion offers for positional arguments: these words, or file paths.
  std::vector<std::string> ArgWords;
  bool ArgsArePaths = false;

  HookFn PersistentPreRun;  // runs for this command and every command below it
  HookFn PreRun;            // runs for this command alone, after the persistent hooks
  CheckFn PreRunCheck;      // pre-run check; its error goes to the parser's error frame
  HookFn Run;               // action whose error ends the run without the usage
  CheckFn RunWithUsage;     // action whose error goes to the parser's error frame

  FlagSet& Flags() { return flags_; }
  FlagSet& PersistentFlags() { return persistent_flags_; }

  // Adds a function run after the command is found and before any pre-run hook (once per run,
  // in the order added); an error ends the run as a hook's does. Kept by the root.
  void OnInitialize(std::function<Result<void>()> fn);

  Command& AddCommand(std::unique_ptr<Command> child);
  std::string Name() const;
  std::string CommandPath() const;
  Command* Parent() const { return parent_; }
  Command& Root();
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  // Subcommands in name order, as listed in help.
  std::vector<const Command*> SortedCommands() const;
  bool Runnable() const { return static_cast<bool>(Run) || static_cast<bool>(RunWithUsage); }
  // Listed in help and offered as a suggestion: runnable or a group with such commands, and
  // not the automatic `help` command.
  bool IsAvailableCommand() const;
  bool HasAvailableSubCommands() const;
  // Neither runnable nor holding runnable commands: listed under "Additional help topics".
  bool IsAdditionalHelpTopicCommand() const;

  // Runs the tree with `args` (without the program path). Writes the parser's own output
  // (help, error frames) and returns the error the run ended with, if any; an error of a
  // hook or a Run action has been written already and IsReported says so.
  Result<void> Execute(const Args& args);

  // Where the parser writes; set on the root (children ask their parent). Standard output
  // and standard error unless set.
  void SetOut(std::ostream* out) { out_ = out; }
  void SetErr(std::ostream* err) { err_ = err; }
  std::ostream& OutOrStdout() const;
  std::ostream& ErrOrStderr() const;

  // Help and usage texts (see help.cpp for the layout).
  std::string UseLine() const;
  std::string UsageString() const;
  std::string HelpString() const;

  // Own flags (local and persistent) and the persistent flags inherited from ancestors that
  // no own flag shadows, each in declaration order.
  std::vector<const Flag*> LocalFlags() const;
  std::vector<const Flag*> InheritedFlags() const;
  // Flag lookup over everything this command accepts: own flags, then ancestors' persistent
  // flags from the nearest up.
  Flag* FindFlag(const std::string& name);
  Flag* FindShorthand(char c);

  // Parses `args` against the flags this command accepts; returns the positional arguments.
  Result<Args> ParseFlags(const Args& args);

  // Adds -h/--help to this command and every command below it, -v/--version to those with a
  // Version, and the `help` command to a root with subcommands. Execute calls it; tests of
  // the help layout may call it directly.
  void InitDefaults();

 private:
  enum class Outcome { Done, ShowHelp, Reported };
  Result<Outcome> ExecuteCommand(const Args& args);
  // Writes the one error line of a failed hook or Run action.
  Outcome ReportFatal(const Error& error);
  void InitDefaultFlags();
  void InitHelpCommand();

  FlagSet flags_;
  FlagSet persistent_flags_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  Command* help_command_ = nullptr;
  bool help_value_ = false;
  bool version_value_ = false;
  std::string fatal_;         // text of the error ReportFatal wrote
  bool work_failed_ = false;  // the action failed with a WorkFailed error
  int status_ = 1;            // the exit status of the error ReportFatal wrote
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  std::vector<std::function<Result<void>()>> initializers_;  // the root's
};

}  // namespace quelora::cli
