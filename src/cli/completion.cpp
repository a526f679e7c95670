#include "cli/completion.hpp"

#include <utility>
#include <vector>

namespace quelora::cli {
namespace {

// What completion needs of one command, addressed by its words below the root ("" for the root).
struct Node {
  std::string path;
  const Command* command;
  std::vector<const Flag*> flags;  // everything the command accepts
  std::vector<std::string> args;   // words offered for positional arguments
};

// The automatic help command takes the names of the commands beside it.
std::vector<std::string> argWords(const Command& c) {
  if (c.Parent() == nullptr || c.Name() != "help" || c.IsAvailableCommand()) return c.ArgWords;
  std::vector<std::string> names;
  for (const Command* sibling : c.Parent()->SortedCommands()) {
    if (sibling->IsAvailableCommand()) names.push_back(sibling->Name());
  }
  return names;
}

void collect(const Command& c, const std::string& path, std::vector<Node>& out) {
  Node node{path, &c, c.LocalFlags(), argWords(c)};
  for (const Flag* f : c.InheritedFlags()) node.flags.push_back(f);
  out.push_back(std::move(node));
  for (const Command* child : c.SortedCommands()) {
    collect(*child, path.empty() ? child->Name() : path + " " + child->Name(), out);
  }
}

bool takesValue(const Flag& f) { return f.kind != FlagKind::Bool; }

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Single-quoted for sh and fish: fish also reads \\ and \' inside single quotes.
std::string shQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
std::string fishQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::vector<std::string> subcommands(const Command& c) {
  std::vector<std::string> names;
  for (const Command* child : c.SortedCommands()) names.push_back(child->Name());
  return names;
}

// The forms a flag is written in: "--name" and, with a shorthand, "-x".
std::vector<std::string> spellings(const Flag& f) {
  std::vector<std::string> out{"--" + f.name};
  if (!f.shorthand.empty()) out.push_back("-" + f.shorthand);
  return out;
}

// "@path" stands for file paths in the word lists of the bash script.
std::string valueWords(const std::vector<std::string>& words, bool paths) {
  std::string out = join(words);
  if (paths) out += out.empty() ? "@path" : " @path";
  return out;
}

std::string bashScript(const std::vector<Node>& nodes, const std::string& fn,
                       const std::string& program) {
  std::string subs, flags, value_flags, values, args;
  for (const Node& n : nodes) {
    const std::string key = "        " + shQuote(n.path) + ") echo ";
    if (!n.command->Commands().empty())
      subs += key + shQuote(join(subcommands(*n.command))) + " ;;\n";
    std::vector<std::string> all, valued;
    for (const Flag* f : n.flags) {
      for (const std::string& s : spellings(*f)) {
        all.push_back(s);
        if (!takesValue(*f)) continue;
        valued.push_back(s);
        if (f->value_words.empty() && !f->value_is_path) continue;
        values += "        " + shQuote(n.path + "|" + s) + ") echo " +
                  shQuote(valueWords(f->value_words, f->value_is_path)) + " ;;\n";
      }
    }
    flags += key + shQuote(join(all)) + " ;;\n";
    if (!valued.empty()) value_flags += key + shQuote(join(valued)) + " ;;\n";
    if (!n.args.empty() || n.command->ArgsArePaths) {
      args += key + shQuote(valueWords(n.args, n.command->ArgsArePaths)) + " ;;\n";
    }
  }
  auto table = [&](const std::string& name, const std::string& params, const std::string& cases) {
    return name + "() {\n    case \"" + params + "\" in\n" + cases + "    esac\n}\n";
  };
  return "# bash completion for " + program + ", made from its command tree.\n" +
         table(fn + "_subcommands", "$1", subs) + table(fn + "_flags", "$1", flags) +
         table(fn + "_value_flags", "$1", value_flags) +
         table(fn + "_flag_values", "$1|$2", values) + table(fn + "_args", "$1", args) + fn +
         R"sh(() {
    local cur="${COMP_WORDS[COMP_CWORD]}" path="" word i expect="" words
    for ((i = 1; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        if [[ -n $expect ]]; then
            [[ $word == = ]] && continue
            expect=""
            continue
        fi
        case "$word" in
            -*=*) continue ;;
            -*) [[ " $()sh" +
         fn + R"sh(_value_flags "$path") " == *" $word "* ]] && expect="$word"
                continue ;;
        esac
        [[ " $()sh" +
         fn + R"sh(_subcommands "$path") " == *" $word "* ]] && path="${path:+$path }$word"
    done
    [[ $cur == = ]] && cur=""
    if [[ -n $expect ]]; then
        words="$()sh" +
         fn + R"sh(_flag_values "$path" "$expect")"
    elif [[ $cur == -* ]]; then
        words="$()sh" +
         fn + R"sh(_flags "$path")"
    else
        words="$()sh" +
         fn + R"sh(_subcommands "$path") $()sh" + fn + R"sh(_args "$path")"
    fi
    COMPREPLY=()
    if [[ " $words " == *" @path "* ]]; then
        words="${words//@path/}"
        type compopt &>/dev/null && compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    COMPREPLY+=($(compgen -W "$words" -- "$cur"))
}
complete -F )sh" +
         fn + " " + program + "\n";
}

std::string fishScript(const std::vector<Node>& nodes, const std::string& fn,
                       const std::string& program) {
  std::string subs, value_flags, lines;
  for (const Node& n : nodes) {
    const std::string at = " -n " + fishQuote(fn + "_at " + shQuote(n.path));
    if (!n.command->Commands().empty()) {
      subs += "        case " + fishQuote(n.path) + "\n            printf '%s\\n' " +
              join(subcommands(*n.command)) + "\n";
      for (const Command* child : n.command->SortedCommands()) {
        lines += "complete -c " + program + at + " -a " + child->Name() + " -d " +
                 fishQuote(child->Short) + "\n";
      }
    }
    std::vector<std::string> valued;
    for (const Flag* f : n.flags) {
      std::string line = "complete -c " + program + at + " -l " + f->name;
      if (!f->shorthand.empty()) line += " -s " + f->shorthand;
      if (takesValue(*f)) {
        for (const std::string& s : spellings(*f)) valued.push_back(s);
        line += f->value_is_path ? " -r -F" : " -x";
        if (!f->value_words.empty()) line += " -a " + fishQuote(join(f->value_words));
      }
      lines += line + " -d " + fishQuote(f->usage) + "\n";
    }
    if (!valued.empty()) {
      value_flags += "        case " + fishQuote(n.path) + "\n            printf '%s\\n' " +
                     join(valued) + "\n";
    }
    if (n.command->ArgsArePaths) lines += "complete -c " + program + at + " -F\n";
    if (!n.args.empty()) {
      lines += "complete -c " + program + at + " -a " + fishQuote(join(n.args)) + "\n";
    }
  }
  return "# fish completion for " + program + ", made from its command tree.\n" + "function " + fn +
         "_subcommands\n    switch \"$argv[1]\"\n" + subs + "    end\nend\n" + "function " + fn +
         "_value_flags\n    switch \"$argv[1]\"\n" + value_flags + "    end\nend\n" + "function " +
         fn + R"sh(_path
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l path ''
    set -l skip 0
    for t in $tokens
        if test $skip = 1
            set skip 0
            continue
        end
        switch $t
            case '-*=*'
                continue
            case '-*'
                if contains -- $t ()sh" +
         fn + R"sh(_value_flags "$path")
                    set skip 1
                end
                continue
        end
        if contains -- $t ()sh" +
         fn + R"sh(_subcommands "$path")
            if test -z "$path"
                set path $t
            else
                set path "$path $t"
            end
        end
    end
    echo $path
end
function )sh" +
         fn + R"sh(_at
    set -l path ()sh" +
         fn + R"sh(_path)
    test "$path" = "$argv[1]"
end
complete -c )sh" +
         program + " -f\n" + lines;
}

// Single-quoted for PowerShell, which doubles a quote inside.
std::string psQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string psList(const std::vector<std::string>& words) {
  std::string out = "@(";
  for (size_t i = 0; i < words.size(); ++i) out += (i > 0 ? ", " : "") + psQuote(words[i]);
  return out + ")";
}

// The same tables as the bash script's, as hashtables inside the completer, and the same walk
// over the words typed before the cursor; "@path" hands the word to PowerShell's own file-name
// completion.
std::string powershellScript(const std::vector<Node>& nodes, const std::string& program) {
  std::string subs, flags, value_flags, values, args;
  for (const Node& n : nodes) {
    const std::string key = "        " + psQuote(n.path) + " = ";
    if (!n.command->Commands().empty()) subs += key + psList(subcommands(*n.command)) + "\n";
    std::vector<std::string> all, valued;
    for (const Flag* f : n.flags) {
      for (const std::string& s : spellings(*f)) {
        all.push_back(s);
        if (!takesValue(*f)) continue;
        valued.push_back(s);
        if (f->value_words.empty() && !f->value_is_path) continue;
        std::vector<std::string> words = f->value_words;
        if (f->value_is_path) words.push_back("@path");
        values += "        " + psQuote(n.path + "|" + s) + " = " + psList(words) + "\n";
      }
    }
    flags += key + psList(all) + "\n";
    if (!valued.empty()) value_flags += key + psList(valued) + "\n";
    if (!n.args.empty() || n.command->ArgsArePaths) {
      std::vector<std::string> words = n.args;
      if (n.command->ArgsArePaths) words.push_back("@path");
      args += key + psList(words) + "\n";
    }
  }
  return "# PowerShell completion for " + program + ", made from its command tree.\n" +
         "# Load it with: " + program +
         " completion powershell | Out-String | Invoke-Expression\n" +
         "Register-ArgumentCompleter -Native -CommandName " + psQuote(program) + ", " +
         psQuote(program + ".exe") + R"ps( -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $subcommands = @{
)ps" + subs +
         R"ps(    }
    $flags = @{
)ps" + flags +
         R"ps(    }
    $valueFlags = @{
)ps" + value_flags +
         R"ps(    }
    $flagValues = @{
)ps" + values +
         R"ps(    }
    $arguments = @{
)ps" + args +
         R"ps(    }
    # The words before the one being completed, the program's name left out.
    $words = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -le $cursorPosition } |
        ForEach-Object { $_.Extent.Text } | Select-Object -Skip 1)
    if ($wordToComplete -ne '' -and $words.Count -gt 0) { $words = @($words | Select-Object -First ($words.Count - 1)) }
    $path = ''
    $expect = ''
    foreach ($word in $words) {
        if ($expect -ne '') { $expect = ''; continue }
        if ($word -like '-*=*') { continue }
        if ($word -like '-*') {
            if (@($valueFlags[$path]) -contains $word) { $expect = $word }
            continue
        }
        if (@($subcommands[$path]) -contains $word) { $path = if ($path -eq '') { $word } else { "$path $word" } }
    }
    if ($expect -ne '') {
        $candidates = @($flagValues["$path|$expect"])
    } elseif ($wordToComplete -like '-*') {
        $candidates = @($flags[$path])
    } else {
        $candidates = @($subcommands[$path]) + @($arguments[$path])
    }
    $candidates | Where-Object { $_ -and $_ -ne '@path' -and $_ -like "$wordToComplete*" } | Sort-Object |
        ForEach-Object { [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_) }
    if ($candidates -contains '@path') {
        [System.Management.Automation.CompletionCompleters]::CompleteFilename($wordToComplete)
    }
}
)ps";
}

}  // namespace

Result<std::string> CompletionScript(const Command& root, std::string_view shell) {
  std::vector<Node> nodes;
  collect(root, "", nodes);
  const std::string program = root.Name();
  std::string fn = "_" + program;
  for (char& c : fn) {
    if (c == '-') c = '_';
  }
  if (shell == "bash") return bashScript(nodes, fn, program);
  if (shell == "zsh") {
    // zsh runs the bash script through its own emulation of bash's completion.
    // Loaded by compinit as the autoloaded function itself, the file must also complete the
    // word it was loaded for, or the first Tab of a session completes nothing.
    return "#compdef " + program + "\nautoload -U +X bashcompinit && bashcompinit\n" +
           bashScript(nodes, fn, program) + "[[ $funcstack[1] == _" + program +
           " ]] && _bash_complete -F " + fn + " \"$@\"\n";
  }
  if (shell == "fish") return fishScript(nodes, "_" + fn, program);
  if (shell == "powershell") return powershellScript(nodes, program);
  return Fail("unsupported shell " + std::string(shell) + ": use bash, zsh, fish or powershell");
}

}  // namespace quelora::cli
