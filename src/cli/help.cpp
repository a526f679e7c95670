// Help and usage texts. The layout is the one users of cobra-style tools know:
//
//   <long or short description>
//
//   Usage:
//     <path> [flags]          (runnable commands)
//     <path> [command]        (commands with subcommands)
//
//   Examples:                 (commands that have them)
//   <examples as written>
//
//   Available Commands:
//     <name padded to 11+> <short>
//
//   Flags:
//   <own flags>
//
//   Global Flags:
//   <inherited persistent flags>
//
//   Use "<path> [command] --help" for more information about a command.
#include <algorithm>

#include "cli/command.hpp"
#include "cli/text.hpp"

namespace quelora::cli {
namespace {

constexpr size_t kMinNamePadding = 11;

std::string rpad(const std::string& s, size_t width) {
  const size_t len = text::DisplayLength(s);
  return len >= width ? s : s + std::string(width - len, ' ');
}

std::string typeWord(FlagKind kind) {
  switch (kind) {
    case FlagKind::String:
      return "string";
    case FlagKind::Int:
      return "int";
    case FlagKind::StringSlice:
      return "strings";
    case FlagKind::Bool:
      return "";
  }
  return "";
}

bool defaultIsZero(const Flag& f) {
  switch (f.kind) {
    case FlagKind::String:
      return f.default_text.empty();
    case FlagKind::Bool:
      return f.default_text == "false";
    case FlagKind::Int:
      return f.default_text == "0";
    case FlagKind::StringSlice:
      return f.default_text == "[]";
  }
  return true;
}

// A word in back quotes inside the help text names the value in the flag column
// ("--file `path`" shows "--file path"); otherwise the value's type names it.
std::pair<std::string, std::string> unquoteUsage(const Flag& f) {
  const std::string& usage = f.usage;
  if (const size_t i = usage.find('`'); i != std::string::npos) {
    if (const size_t j = usage.find('`', i + 1); j != std::string::npos) {
      std::string name = usage.substr(i + 1, j - i - 1);
      return {name, usage.substr(0, i) + name + usage.substr(j + 1)};
    }
  }
  return {typeWord(f.kind), usage};
}

size_t namePadding(const Command& c) {
  size_t pad = kMinNamePadding;
  if (const Command* parent = c.Parent()) {
    for (const auto& sibling : parent->Commands()) pad = std::max(pad, sibling->Name().size());
  }
  return pad;
}

size_t commandPathPadding(const Command& c) {
  size_t pad = kMinNamePadding;
  if (const Command* parent = c.Parent()) {
    for (const auto& sibling : parent->Commands()) {
      pad = std::max(pad, sibling->CommandPath().size());
    }
  }
  return pad;
}

}  // namespace

std::string FlagUsages(std::vector<const Flag*> flags) {
  std::ranges::stable_sort(flags, {}, &Flag::name);
  struct Line {
    std::string head;
    std::string usage;
  };
  std::vector<Line> lines;
  size_t widest = 0;
  for (const Flag* f : flags) {
    Line line;
    line.head =
        f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    auto [varname, usage] = unquoteUsage(*f);
    if (!varname.empty()) line.head += " " + varname;
    widest = std::max(widest, line.head.size());
    line.usage = std::move(usage);
    if (!defaultIsZero(*f)) {
      line.usage += f->kind == FlagKind::String ? " (default " + text::Quote(f->default_text) + ")"
                                                : " (default " + f->default_text + ")";
    }
    lines.push_back(std::move(line));
  }
  // Help texts start three columns after the widest head; continuation lines of a
  // multi-line help text start in the same column.
  const size_t column = widest + 3;
  std::string out;
  for (const Line& line : lines) {
    std::string usage;
    for (const char c : line.usage) {
      usage += c;
      if (c == '\n') usage += std::string(column, ' ');
    }
    out += line.head + std::string(column - line.head.size(), ' ') + usage + "\n";
  }
  return out;
}

std::string Command::UseLine() const {
  std::string line = parent_ != nullptr ? parent_->CommandPath() + " " + Use : Use;
  const bool has_flags = !LocalFlags().empty() || !InheritedFlags().empty();
  if (has_flags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::UsageString() const {
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  const bool subcommands = HasAvailableSubCommands();
  if (subcommands) out += "\n  " + CommandPath() + " [command]";
  if (!Example.empty()) out += "\n\nExamples:\n" + Example;
  if (subcommands) {
    out += "\n\nAvailable Commands:";
    for (const Command* c : SortedCommands()) {
      if (c->IsAvailableCommand() || c->Name() == "help") {
        out += "\n  " + rpad(c->Name(), namePadding(*c)) + " " + c->Short;
      }
    }
  }
  if (const auto local = LocalFlags(); !local.empty()) {
    out += "\n\nFlags:\n" + text::TrimRight(FlagUsages(local));
  }
  if (const auto inherited = InheritedFlags(); !inherited.empty()) {
    out += "\n\nGlobal Flags:\n" + text::TrimRight(FlagUsages(inherited));
  }
  const auto sorted = SortedCommands();
  if (std::ranges::any_of(sorted, &Command::IsAdditionalHelpTopicCommand)) {
    out += "\n\nAdditional help topics:";
    for (const Command* c : sorted) {
      if (c->IsAdditionalHelpTopicCommand()) {
        out += "\n  " + rpad(c->CommandPath(), commandPathPadding(*c)) + " " + c->Short;
      }
    }
  }
  if (subcommands) {
    out +=
        "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

std::string Command::HelpString() const {
  std::string out;
  const std::string& description = !Long.empty() ? Long : Short;
  if (!description.empty()) out = text::TrimRight(description) + "\n\n";
  if (Runnable() || !children_.empty()) out += UsageString();
  return out;
}

}  // namespace quelora::cli
