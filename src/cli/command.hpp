#pragma once
// A small command-tree engine: nested commands, local and persistent flags, hooks run from
// the root down, generated help and the error frames users see. Its texts follow the
// conventions of the widely used cobra/pflag parsers, which users of such tools expect.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace quelora::cli {

class Command;
using Args = std::vector<std::string>;
// A hook or action that deals with its own errors (it may end the process itself).
using HookFn = std::function<void(Command&, const Args&)>;
// A pre-run check or action that returns an error to the parser.
using CheckFn = std::function<Result<void>(Command&, const Args&)>;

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
};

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
  bool Changed(const std::string& name) const;
  std::vector<std::unique_ptr<Flag>>& all() { return flags_; }
  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }

 private:
  Flag& add(std::string name, std::string shorthand, FlagKind kind, std::string usage);
  std::vector<std::unique_ptr<Flag>> flags_;
};

class Command {
 public:
  std::string Use;    // first word is the command's name
  std::string Short;  // one-line description shown in listings
  std::string Long;   // shown at the top of its help when set
  std::string Version;  // root only: adds -v/--version

  HookFn PersistentPreRun;  // runs for this command and every command below it
  CheckFn PreRunE;          // pre-run check; its error goes to the parser's error frame
  HookFn Run;               // action that deals with its own errors
  CheckFn RunE;             // action whose error goes to the parser's error frame

  FlagSet& Flags() { return flags_; }
  FlagSet& PersistentFlags() { return persistent_flags_; }

  Command& AddCommand(std::unique_ptr<Command> child);
  std::string Name() const;
  std::string CommandPath() const;
  Command* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  bool Runnable() const { return static_cast<bool>(Run) || static_cast<bool>(RunE); }

  // Runs the tree with `args` (without the program path). Writes the parser's own output
  // (help, error frames) and returns the error the run ended with, if any.
  Result<void> Execute(const Args& args);

 private:
  FlagSet flags_;
  FlagSet persistent_flags_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
};

// Functions run after the command is found and before any pre-run hook (once per run).
void OnInitialize(std::function<void()> fn);

}  // namespace quelora::cli
