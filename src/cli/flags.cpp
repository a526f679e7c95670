// Flag definitions, values and command-line flag parsing.
#include <cstdio>
#include <cstdlib>

#include "cli/command.hpp"
#include "cli/text.hpp"

namespace quelora::cli {
namespace {

[[noreturn]] void programmingError(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

Error invalidArgument(const Flag& flag, const std::string& value, const Error& cause) {
  const std::string flag_name =
      flag.shorthand.empty() ? "--" + flag.name : "-" + flag.shorthand + ", --" + flag.name;
  return Error("invalid argument " + text::Quote(value) + " for " + text::Quote(flag_name) +
               " flag: " + cause.message());
}

}  // namespace

Flag& FlagSet::Add(std::string name, std::string shorthand, FlagKind kind, std::string usage) {
  if (Lookup(name) != nullptr) programmingError("flag redefined: " + name);
  if (shorthand.size() > 1) programmingError("shorthand is more than one character: " + shorthand);
  if (!shorthand.empty() && LookupShorthand(shorthand) != nullptr) {
    programmingError("shorthand redefined: " + shorthand);
  }
  auto flag = std::make_unique<Flag>();
  flag->name = std::move(name);
  flag->shorthand = std::move(shorthand);
  flag->usage = std::move(usage);
  flag->kind = kind;
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

void FlagSet::String(std::string name, std::string shorthand, std::string* target, std::string def,
                     std::string usage) {
  Flag& f = Add(std::move(name), std::move(shorthand), FlagKind::String, std::move(usage));
  f.default_text = def;
  f.str = target;
  *target = std::move(def);
}

void FlagSet::Bool(std::string name, std::string shorthand, bool* target, bool def,
                   std::string usage) {
  Flag& f = Add(std::move(name), std::move(shorthand), FlagKind::Bool, std::move(usage));
  f.default_text = def ? "true" : "false";
  f.boolean = target;
  *target = def;
}

void FlagSet::Int(std::string name, std::string shorthand, int64_t* target, int64_t def,
                  std::string usage) {
  Flag& f = Add(std::move(name), std::move(shorthand), FlagKind::Int, std::move(usage));
  f.default_text = std::to_string(def);
  f.integer = target;
  *target = def;
}

void FlagSet::StringSlice(std::string name, std::string shorthand,
                          std::optional<std::vector<std::string>>* target, std::string usage) {
  Flag& f = Add(std::move(name), std::move(shorthand), FlagKind::StringSlice, std::move(usage));
  f.default_text = "[]";
  f.list = target;
  target->reset();
}

Flag* FlagSet::Lookup(const std::string& name) {
  for (auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

const Flag* FlagSet::Lookup(const std::string& name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(const std::string& shorthand) {
  if (shorthand.empty()) return nullptr;
  for (auto& f : flags_) {
    if (f->shorthand == shorthand) return f.get();
  }
  return nullptr;
}

bool FlagSet::Changed(const std::string& name) const {
  const Flag* f = Lookup(name);
  return f != nullptr && f->changed;
}

Result<void> SetFlagValue(Flag& flag, const std::string& value) {
  switch (flag.kind) {
    case FlagKind::String:
      *flag.str = value;
      break;
    case FlagKind::Bool: {
      auto b = text::ParseBool(value);
      if (!b) return std::unexpected(invalidArgument(flag, value, b.error()));
      *flag.boolean = *b;
      break;
    }
    case FlagKind::Int: {
      auto n = text::ParseInt(value);
      if (!n) return std::unexpected(invalidArgument(flag, value, n.error()));
      *flag.integer = *n;
      break;
    }
    case FlagKind::StringSlice: {
      auto values = text::ReadCsvRecord(value);
      if (!values) return std::unexpected(invalidArgument(flag, value, values.error()));
      if (!flag.changed || !flag.list->has_value()) {
        *flag.list = std::move(*values);
      } else {
        auto& list = **flag.list;
        list.insert(list.end(), values->begin(), values->end());
      }
      break;
    }
  }
  flag.changed = true;
  return {};
}

Flag* Command::FindFlag(const std::string& name) {
  if (Flag* f = flags_.Lookup(name)) return f;
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_flags_.Lookup(name)) return f;
  }
  return nullptr;
}

Flag* Command::FindShorthand(char c) {
  const std::string s(1, c);
  if (Flag* f = flags_.LookupShorthand(s)) return f;
  for (Command* cmd = this; cmd != nullptr; cmd = cmd->parent_) {
    if (Flag* f = cmd->persistent_flags_.LookupShorthand(s)) return f;
  }
  return nullptr;
}

std::vector<const Flag*> Command::LocalFlags() const {
  std::vector<const Flag*> out;
  auto seen = [&](const std::string& name) {
    for (const Flag* f : out) {
      if (f->name == name) return true;
    }
    return false;
  };
  for (const auto& f : flags_.All()) out.push_back(f.get());
  for (const auto& f : persistent_flags_.All()) {
    if (!seen(f->name)) out.push_back(f.get());
  }
  return out;
}

std::vector<const Flag*> Command::InheritedFlags() const {
  const auto local = LocalFlags();
  std::vector<const Flag*> out;
  auto seen = [](const std::vector<const Flag*>& list, const std::string& name) {
    for (const Flag* f : list) {
      if (f->name == name) return true;
    }
    return false;
  };
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& f : c->persistent_flags_.All()) {
      if (!seen(local, f->name) && !seen(out, f->name)) out.push_back(f.get());
    }
  }
  return out;
}

Result<Args> Command::ParseFlags(const Args& args) {
  Args positional;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i++];
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--" ends the flags; everything after it is positional
        positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i),
                          args.end());
        break;
      }
      std::string name = s.substr(2);
      if (name[0] == '-' || name[0] == '=') return Fail("bad flag syntax: " + s);
      std::optional<std::string> inline_value;
      if (const size_t eq = name.find('='); eq != std::string::npos) {
        inline_value = name.substr(eq + 1);
        name.resize(eq);
      }
      Flag* flag = FindFlag(name);
      if (flag == nullptr) return Fail("unknown flag: --" + name);
      std::string value;
      if (inline_value) {
        value = *inline_value;
      } else if (flag->kind == FlagKind::Bool) {
        value = "true";
      } else if (i < args.size()) {
        value = args[i++];
      } else {
        return Fail("flag needs an argument: " + s);
      }
      if (auto r = SetFlagValue(*flag, value); !r) return std::unexpected(r.error());
      continue;
    }
    // A group of shorthands: "-yh", "-xvalue", "-x=value", "-x value".
    std::string shorthands = s.substr(1);
    while (!shorthands.empty()) {
      const char c = shorthands[0];
      Flag* flag = FindShorthand(c);
      if (flag == nullptr) {
        return Fail("unknown shorthand flag: " + text::QuoteByte(static_cast<unsigned char>(c)) +
                    " in -" + shorthands);
      }
      std::string value;
      std::string rest = shorthands.substr(1);
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        value = shorthands.substr(2);
        rest.clear();
      } else if (flag->kind == FlagKind::Bool) {
        value = "true";
      } else if (shorthands.size() > 1) {
        value = shorthands.substr(1);
        rest.clear();
      } else if (i < args.size()) {
        value = args[i++];
      } else {
        return Fail("flag needs an argument: " + text::QuoteByte(static_cast<unsigned char>(c)) +
                    " in -" + shorthands);
      }
      if (auto r = SetFlagValue(*flag, value); !r) return std::unexpected(r.error());
      shorthands = std::move(rest);
    }
  }
  return positional;
}

}  // namespace quelora::cli
