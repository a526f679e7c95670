// The command tree: finding the command the words name, the order of hooks and actions,
// the automatic help command, and the error frames.
#include "cli/command.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "base/strings.hpp"
#include "cli/text.hpp"
#include "platform/console.hpp"
#include "util/clock.hpp"
#include "util/shown_text.hpp"

namespace quelora::cli {
namespace {

constexpr int kSuggestionDistance = 2;

constexpr std::string_view kDesktopShellText =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";

bool takesValue(Command& c, const std::string& s) {
  if (s.find('=') != std::string::npos) return false;
  if (s.starts_with("--")) {
    const Flag* f = c.FindFlag(s.substr(2));
    if (f == nullptr || f->kind != FlagKind::Bool) return true;
  }
  if (s.size() == 2 && s[0] == '-') {
    const Flag* f = c.FindShorthand(s[1]);
    return f == nullptr || f->kind != FlagKind::Bool;
  }
  return false;
}

// The words of `args` that are neither flags nor values of flags, as far as `c` can tell:
// a flag it does not know is taken to have a value.
Args stripFlags(Command& c, const Args& args) {
  Args words;
  for (size_t i = 0; i < args.size();) {
    const std::string& s = args[i++];
    if (s == "--") break;
    if (s.starts_with("-") && takesValue(c, s)) {
      if (i < args.size()) ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') words.push_back(s);
  }
  return words;
}

// `args` without the first word `x` that is not a flag value.
Args argsMinusFirstX(Command& c, const Args& args, const std::string& x) {
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (s.starts_with("-") && takesValue(c, s)) {
      ++pos;
      continue;
    }
    if (!s.starts_with("-") && s == x) {
      Args out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
      return out;
    }
  }
  return args;
}

Command* findNext(const Command& c, const std::string& word) {
  for (const auto& child : c.Commands()) {
    if (child->Name() == word) return child.get();
  }
  return nullptr;
}

std::string suggestionsFor(const Command& c, const std::string& word) {
  std::string out;
  for (const auto& child : c.Commands()) {
    if (!child->IsAvailableCommand()) continue;
    const bool close = text::Levenshtein(word, child->Name(), true) <= kSuggestionDistance;
    const bool prefix = base::ToLowerAscii(child->Name()).starts_with(base::ToLowerAscii(word));
    if (close || prefix) out.append("\t").append(child->Name()).append("\n");
  }
  return out.empty() ? out : "\n\nDid you mean this?\n" + out;
}

struct Found {
  Command* command;
  Args args;  // the command line without the words that selected the command
  std::optional<std::string> error;
};

// `groups_refuse`: a group below the root given a word it does not know refuses it as the
// root does (a run); otherwise it is taken as the group itself (the help command).
Found find(Command& root, const Args& args, bool groups_refuse) {
  Command* c = &root;
  Args rest = args;
  while (true) {
    const Args words = stripFlags(*c, rest);
    if (words.empty()) break;
    Command* next = findNext(*c, words[0]);
    if (next == nullptr) break;
    rest = argsMinusFirstX(*c, rest, words[0]);
    c = next;
  }
  Found found{c, rest, std::nullopt};
  // A command without an action of its own refuses words it does not know: a typo such as
  // "release uplaod" must fail a pipeline, not print help and succeed.
  const bool refuses = c->Parent() == nullptr || (groups_refuse && !c->Runnable());
  if (refuses && !c->Commands().empty()) {
    if (const Args words = stripFlags(*c, rest); !words.empty()) {
      found.error = "unknown command " + text::Quote(words[0]) + " for " +
                    text::Quote(c->CommandPath()) + suggestionsFor(*c, words[0]);
    }
  }
  return found;
}

}  // namespace

void Command::OnInitialize(std::function<Result<void>()> fn) {
  Root().initializers_.push_back(std::move(fn));
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::string Command::Name() const { return Use.substr(0, Use.find(' ')); }

std::string Command::CommandPath() const {
  return parent_ != nullptr ? parent_->CommandPath() + " " + Name() : Name();
}

Command& Command::Root() { return parent_ != nullptr ? parent_->Root() : *this; }

std::vector<const Command*> Command::SortedCommands() const {
  std::vector<const Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  std::ranges::stable_sort(out, {}, &Command::Name);
  return out;
}

bool Command::IsAvailableCommand() const {
  if (parent_ != nullptr && parent_->help_command_ == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  return std::ranges::any_of(children_, [](const auto& c) { return c->IsAvailableCommand(); });
}

bool Command::IsAdditionalHelpTopicCommand() const {
  if (Runnable()) return false;
  return std::ranges::all_of(children_,
                             [](const auto& c) { return c->IsAdditionalHelpTopicCommand(); });
}

std::ostream& Command::OutOrStdout() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return *c->out_;
  }
  return std::cout;
}

std::ostream& Command::ErrOrStderr() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return *c->err_;
  }
  return std::cerr;
}

void Command::InitDefaults() {
  if (parent_ == nullptr) InitHelpCommand();
  InitDefaultFlags();
}

void Command::InitDefaultFlags() {
  if (FindFlag("help") == nullptr) {
    flags_.Bool("help", FindShorthand('h') == nullptr ? "h" : "", &help_value_, false,
                "help for " + Name());
  }
  if (!Version.empty() && FindFlag("version") == nullptr) {
    flags_.Bool("version", FindShorthand('v') == nullptr ? "v" : "", &version_value_, false,
                "version for " + Name());
  }
  for (auto& child : children_) child->InitDefaultFlags();
}

void Command::InitHelpCommand() {
  if (children_.empty() || help_command_ != nullptr) return;
  auto help = std::make_unique<Command>();
  help->Use = "help [command]";
  help->Short = "Help about any command";
  help->Long = "Help provides help for any command in the application.\nSimply type " + Name() +
               " help [path to command] for full details.";
  help->Run = [](Command& self, const Args& args) -> Result<void> {
    Command& root = self.Root();
    const Found found = find(root, args, false);
    if (found.error) {
      self.ErrOrStderr() << "Unknown help topic " << text::BackquoteList(args) << "\n"
                         << root.UsageString();
      return {};
    }
    self.OutOrStdout() << found.command->HelpString();
    return {};
  };
  help_command_ = &AddCommand(std::move(help));
}

void WriteErrorLine(std::ostream& err, std::string_view text) {
  // Error texts carry outside text: paths, names, the service's words.
  err << "Error: " << util::ShownText(text, err) << "\n";
}

Result<void> Command::Execute(const Args& args) {
  if (parent_ != nullptr) return Root().Execute(args);
  // A double click in Explorer opens a console that closes with the program: say where the
  // program is meant to run, long enough to be read.
  if (platform::StartedFromDesktopShell()) {
    ErrOrStderr() << kDesktopShellText;
    ErrOrStderr().flush();
    util::SleepFor(std::chrono::seconds(5));
    return Fail(Error("started from the desktop shell", ReportedError{false, 1}));
  }
  InitDefaults();

  const Found found = find(*this, args, true);
  if (found.error) {
    WriteErrorLine(ErrOrStderr(), *found.error);
    ErrOrStderr() << "Run '" << found.command->CommandPath() << " --help' for usage.\n";
    return Fail(*found.error);
  }
  Command& cmd = *found.command;
  auto outcome = cmd.ExecuteCommand(found.args);
  if (outcome && *outcome == Outcome::Reported) {
    return Fail(Error(cmd.fatal_, ReportedError{cmd.work_failed_, cmd.status_}));
  }
  if (!outcome) {
    WriteErrorLine(ErrOrStderr(), outcome.error().message());
    ErrOrStderr() << cmd.UsageString() << "\n";
    return std::unexpected(outcome.error());
  }
  if (*outcome == Outcome::ShowHelp) OutOrStdout() << cmd.HelpString();
  return {};
}

Command::Outcome Command::ReportFatal(const Error& error) {
  // Whatever standard output still holds comes first, as it would at a normal exit.
  std::fflush(stdout);
  OutOrStdout().flush();
  WriteErrorLine(ErrOrStderr(), error.message());
  ErrOrStderr().flush();
  fatal_ = error.message();
  status_ = ExitStatus(error);
  return Outcome::Reported;
}

Result<Command::Outcome> Command::ExecuteCommand(const Args& args) {
  auto positional = ParseFlags(args);
  if (!positional) return std::unexpected(positional.error());

  if (const Flag* help = FindFlag("help"); help != nullptr && help->boolean && *help->boolean) {
    return Outcome::ShowHelp;
  }
  if (!Version.empty()) {
    if (const Flag* v = FindFlag("version"); v != nullptr && v->boolean && *v->boolean) {
      OutOrStdout() << Name() << " version " << Version << "\n";
      return Outcome::Done;
    }
  }
  if (!Runnable()) return Outcome::ShowHelp;

  for (const auto& fn : Root().initializers_) {
    if (auto r = fn(); !r) return ReportFatal(r.error());
  }

  // Every persistent pre-run hook on the path runs, the root's first.
  std::vector<Command*> path;
  for (Command* c = this; c != nullptr; c = c->parent_) path.insert(path.begin(), c);
  for (Command* c : path) {
    if (!c->PersistentPreRun) continue;
    if (auto r = c->PersistentPreRun(*this, *positional); !r) return ReportFatal(r.error());
  }
  if (PreRun) {
    if (auto r = PreRun(*this, *positional); !r) return ReportFatal(r.error());
  }
  if (PreRunCheck) {
    if (auto r = PreRunCheck(*this, *positional); !r) return std::unexpected(r.error());
  }
  if (RunWithUsage) {
    if (auto r = RunWithUsage(*this, *positional); !r) return std::unexpected(r.error());
  } else if (auto r = Run(*this, *positional); !r) {
    if (const WorkFailed* w = r.error().As<WorkFailed>()) {
      work_failed_ = true;
      if (w->shown) {
        fatal_ = r.error().message();
        return Outcome::Reported;
      }
    }
    return ReportFatal(r.error());
  }
  return Outcome::Done;
}

}  // namespace quelora::cli
