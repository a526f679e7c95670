#include "cli/command.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/test_files.hpp"

namespace quelora::cli {
namespace {

std::string join(const Args& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : ",") + a;
  return out;
}

// A small tree exercising every engine feature:
//   app (version 2.0; persistent --config, --token)
//     group (persistent hook)  -> leaf (its own hook, pre-run check), longer-command-name
//     tool (flags of every kind, action records its arguments)
//     fail (action returns an error)
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    out.str("");
    err.str("");
    root = std::make_unique<Command>();
    root->OnInitialize([this]() -> Result<void> {
      events.push_back("initialize");
      return {};
    });
    root->Use = "app";
    root->Short = "APP";
    root->Version = "2.0";
    root->PersistentFlags().String("config", "", &config, "", "Config file.");
    root->PersistentFlags().String("token", "", &token, "", "Access token.");
    root->PersistentPreRun = [this](Command& c, const Args& a) -> Result<void> {
      events.push_back("root-pre:" + c.Name() + ":" + join(a));
      return {};
    };
    root->SetOut(&out);
    root->SetErr(&err);

    auto group = std::make_unique<Command>();
    group->Use = "group";
    group->Short = "Group things";
    group->PersistentPreRun = [this](Command&, const Args&) -> Result<void> {
      events.push_back("group-pre");
      if (group_fails) return Fail("config is invalid");
      return {};
    };
    auto leaf = std::make_unique<Command>();
    leaf->Use = "leaf";
    leaf->Short = "A leaf";
    leaf->PreRun = [this](Command&, const Args&) -> Result<void> {
      events.push_back("leaf-pre");
      return {};
    };
    leaf->PreRunCheck = [this](Command&, const Args& a) -> Result<void> {
      events.push_back("leaf-check");
      if (a.empty()) return Fail("name must be set");
      return {};
    };
    leaf->Run = [this](Command&, const Args& a) -> Result<void> {
      events.push_back("leaf-run:" + join(a));
      return {};
    };
    group->AddCommand(std::move(leaf));
    auto longer = std::make_unique<Command>();
    longer->Use = "longer-command-name <x>";
    longer->Short = "Has a long name";
    longer->Run = [](Command&, const Args&) -> Result<void> { return {}; };
    group->AddCommand(std::move(longer));
    root->AddCommand(std::move(group));

    auto tool = std::make_unique<Command>();
    tool->Use = "tool";
    tool->Short = "Does tool things";
    tool->Long = "Does tool things.\nSecond line.  \n\n";
    tool->Flags().Bool("yes", "y", &yes, false, "Say yes");
    tool->Flags().Int("count", "c", &count, 0, "How many");
    tool->Flags().Int("batch", "", &batch, 4096, "Batch size");
    tool->Flags().StringSlice("module", "", &modules, "Module names");
    tool->Flags().String("label", "", &label, "default", "Label");
    tool->Flags().Bool("force", "", &force, true, "Force it");
    tool->Flags().String("file", "", &file, "", "Read `path` here");
    tool->Run = [this](Command&, const Args& a) -> Result<void> {
      events.push_back("tool-run:" + join(a));
      return {};
    };
    root->AddCommand(std::move(tool));

    auto fail = std::make_unique<Command>();
    fail->Use = "fail";
    fail->Short = "Fails on purpose";
    fail->RunWithUsage = [](Command&, const Args&) -> Result<void> { return Fail("it broke"); };
    root->AddCommand(std::move(fail));
  }

  Result<void> run(Args args) { return root->Execute(args); }
  Command& find(const std::string& path) {
    Command* c = root.get();
    std::istringstream words(path);
    for (std::string w; words >> w;) {
      for (const auto& child : c->Commands()) {
        if (child->Name() == w) c = child.get();
      }
    }
    return *c;
  }

  std::unique_ptr<Command> root;
  std::ostringstream out, err;
  std::vector<std::string> events;
  std::string config, token, label, file;
  bool yes = false, force = false, group_fails = false;
  int64_t count = 0, batch = 0;
  std::optional<std::vector<std::string>> modules;
};

const char* kRootHelp = R"(APP

Usage:
  app [command]

Available Commands:
  fail        Fails on purpose
  group       Group things
  help        Help about any command
  tool        Does tool things

Flags:
      --config string   Config file.
  -h, --help            help for app
      --token string    Access token.
  -v, --version         version for app

Use "app [command] --help" for more information about a command.
)";

const char* kToolUsage = R"(Usage:
  app tool [flags]

Flags:
      --batch int        Batch size (default 4096)
  -c, --count int        How many
      --file path        Read path here
      --force            Force it (default true)
  -h, --help             help for tool
      --label string     Label (default "default")
      --module strings   Module names
  -y, --yes              Say yes

Global Flags:
      --config string   Config file.
      --token string    Access token.
)";

const char* kGroupHelp = R"(Group things

Usage:
  app group [command]

Available Commands:
  leaf                A leaf
  longer-command-name Has a long name

Flags:
  -h, --help   help for group

Global Flags:
      --config string   Config file.
      --token string    Access token.

Use "app group [command] --help" for more information about a command.
)";

const char* kLeafUsage = R"(Usage:
  app group leaf [flags]

Flags:
  -h, --help   help for leaf

Global Flags:
      --config string   Config file.
      --token string    Access token.
)";

TEST_F(Tree, HooksRunFromTheRootDownThenCheckThenAction) {
  ASSERT_TRUE(run({"group", "leaf", "v1", "extra"}));
  EXPECT_EQ(events, (std::vector<std::string>{"initialize", "root-pre:leaf:v1,extra", "group-pre",
                                              "leaf-pre", "leaf-check", "leaf-run:v1,extra"}));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
}

TEST_F(Tree, FailedCheckStopsBeforeTheActionAndPrintsTheUsageFrame) {
  auto r = run({"group", "leaf"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "name must be set");
  EXPECT_EQ(events, (std::vector<std::string>{"initialize", "root-pre:leaf:", "group-pre",
                                              "leaf-pre", "leaf-check"}));
  EXPECT_EQ(err.str(), std::string("Error: name must be set\n") + kLeafUsage + "\n");
  EXPECT_EQ(out.str(), "");
}

TEST_F(Tree, ActionErrorGetsTheSameFrame) {
  auto r = run({"fail"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "it broke");
  EXPECT_TRUE(err.str().starts_with("Error: it broke\nUsage:\n  app fail [flags]\n")) << err.str();
  EXPECT_TRUE(err.str().ends_with("Access token.\n\n")) << err.str();
}

TEST_F(Tree, HookAndRunErrorsEndTheRunWithOneLineAndNoUsage) {
  // A failing hook: later hooks, the check and the action never run.
  group_fails = true;
  auto r = run({"group", "leaf", "x"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsReported(r.error()));
  EXPECT_EQ(r.error().message(), "config is invalid");
  EXPECT_EQ(events, (std::vector<std::string>{"initialize", "root-pre:leaf:x", "group-pre"}));
  EXPECT_EQ(err.str(), "Error: config is invalid\n");

  // A failing Run action that owns a temporary directory: the run returns (nothing ends the
  // process), so the directory's owner has removed it by the time the caller sees the error.
  std::filesystem::path made;
  find("tool").Run = [&](Command&, const Args&) -> Result<void> {
    testsupport::TempDir dir;
    made = dir.path();
    if (!std::filesystem::is_directory(made)) return Fail("no scratch directory");
    return Fail("upload failed");
  };
  err.str("");
  r = run({"tool"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsReported(r.error()));
  EXPECT_EQ(err.str(), "Error: upload failed\n");
  ASSERT_FALSE(made.empty());
  EXPECT_FALSE(std::filesystem::exists(made));

  // Errors of the parser's own frame are not marked as written.
  r = run({"fail"});
  ASSERT_FALSE(r);
  EXPECT_FALSE(IsReported(r.error()));
}

TEST_F(Tree, ExitStatusOfWorkNotDoneAndOfInterrupts) {
  struct Case {
    Error error;
    const char* written;  // on standard error
    bool work_failed;
    int status;
  } cases[] = {
      {WorkNotDone("shown already"), "", true, 1},
      {WorkNotDone("list refused", false), "Error: list refused\n", true, 1},
      {Error("interrupt", Interrupted{}), "Error: interrupt\n", false, kInterruptedStatus},
      {Error("plain"), "Error: plain\n", false, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    find("tool").Run = [&](Command&, const Args&) -> Result<void> { return Fail(c.error); };
    auto r = run({"tool"});
    ASSERT_FALSE(r) << c.error.message();
    EXPECT_TRUE(IsReported(r.error()));
    EXPECT_EQ(err.str(), c.written);
    EXPECT_EQ(IsWorkFailed(r.error()), c.work_failed) << c.error.message();
    EXPECT_EQ(ExitStatus(r.error()), c.status) << c.error.message();
  }
}

TEST_F(Tree, ExamplesFollowTheUsageLine) {
  find("group leaf").Example = "  app group leaf x";
  ASSERT_TRUE(run({"group", "leaf", "-h"}));
  EXPECT_TRUE(
      out.str().starts_with("A leaf\n\nUsage:\n  app group leaf [flags]\n\nExamples:\n"
                            "  app group leaf x\n\nFlags:\n"))
      << out.str();
}

TEST_F(Tree, CommandsWithoutActionPrintTheirHelpAndRunNoHook) {
  struct Case {
    Args args;
    const char* want;
  } cases[] = {
      {{}, kRootHelp},     {{"--token", "t"}, kRootHelp}, {{"--help"}, kRootHelp},
      {{"-h"}, kRootHelp}, {{"group"}, kGroupHelp},       {{"group", "--help"}, kGroupHelp},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_TRUE(run(c.args)) << join(c.args);
    EXPECT_EQ(out.str(), c.want) << join(c.args);
    EXPECT_EQ(err.str(), "") << join(c.args);
    EXPECT_TRUE(events.empty()) << join(c.args);
  }
}

TEST_F(Tree, HelpOfARunnableCommandUsesTheTrimmedLongDescription) {
  ASSERT_TRUE(run({"tool", "-h"}));
  EXPECT_EQ(out.str(), std::string("Does tool things.\nSecond line.\n\n") + kToolUsage);
  EXPECT_TRUE(events.empty());
}

TEST_F(Tree, HelpFlagWinsOverEverythingButFlagErrors) {
  ASSERT_TRUE(run({"group", "leaf", "--help"}));  // the check would fail without a name
  EXPECT_EQ(out.str(), std::string("A leaf\n\n") + kLeafUsage);
  EXPECT_TRUE(events.empty());

  SetUp();
  ASSERT_FALSE(run({"group", "leaf", "--help", "--bogus"}));
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(err.str().starts_with("Error: unknown flag: --bogus\n"));
}

TEST_F(Tree, VersionOnTheRootOnly) {
  for (const Args& args : {Args{"-v"}, Args{"--version"}, Args{"--version", "--token", "x"}}) {
    SetUp();
    ASSERT_TRUE(run(args));
    EXPECT_EQ(out.str(), "app version 2.0\n");
    EXPECT_TRUE(events.empty());
  }
  SetUp();
  auto r = run({"group", "-v"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unknown shorthand flag: 'v' in -v");
  EXPECT_EQ(err.str(), std::string("Error: unknown shorthand flag: 'v' in -v\n") +
                           find("group").UsageString() + "\n");
}

TEST_F(Tree, ParsesFlagsInEveryForm) {
  using V = std::vector<std::string>;
  struct Case {
    Args args;
    std::string config, token;
    bool yes;
    int64_t count;
    std::optional<V> modules;
    std::string run;
  } cases[] = {
      {{"tool"}, "", "", false, 0, std::nullopt, "tool-run:"},
      {{"tool", "--config", "c.toml"}, "c.toml", "", false, 0, std::nullopt, "tool-run:"},
      {{"--config=c.toml", "tool"}, "c.toml", "", false, 0, std::nullopt, "tool-run:"},
      {{"--config", "c", "tool", "a", "--token=t", "b"},
       "c",
       "t",
       false,
       0,
       std::nullopt,
       "tool-run:a,b"},
      // a global flag whose value is a command name: the value is not taken as the command
      {{"--token", "tool", "tool"}, "", "tool", false, 0, std::nullopt, "tool-run:"},
      {{"tool", "-y"}, "", "", true, 0, std::nullopt, "tool-run:"},
      {{"tool", "--yes"}, "", "", true, 0, std::nullopt, "tool-run:"},
      {{"tool", "--yes=false"}, "", "", false, 0, std::nullopt, "tool-run:"},
      {{"tool", "-y=false"}, "", "", false, 0, std::nullopt, "tool-run:"},
      {{"tool", "--yes", "false"}, "", "", true, 0, std::nullopt, "tool-run:false"},
      {{"tool", "-c", "5"}, "", "", false, 5, std::nullopt, "tool-run:"},
      {{"tool", "-c5"}, "", "", false, 5, std::nullopt, "tool-run:"},
      {{"tool", "-c=5"}, "", "", false, 5, std::nullopt, "tool-run:"},
      {{"tool", "--count=-2"}, "", "", false, -2, std::nullopt, "tool-run:"},
      {{"tool", "--count", "0x10"}, "", "", false, 16, std::nullopt, "tool-run:"},
      {{"tool", "-yc", "7"}, "", "", true, 7, std::nullopt, "tool-run:"},
      {{"tool", "-yc7", "x"}, "", "", true, 7, std::nullopt, "tool-run:x"},
      {{"tool", "--module="}, "", "", false, 0, V{}, "tool-run:"},
      {{"tool", "--module", "a,b", "--module", "c"},
       "",
       "",
       false,
       0,
       V{"a", "b", "c"},
       "tool-run:"},
      {{"tool", "--module", "\"x,y\",z"}, "", "", false, 0, V{"x,y", "z"}, "tool-run:"},
      {{"tool", "--module", "a", "--module="}, "", "", false, 0, V{"a"}, "tool-run:"},
      {{"tool", "--", "--yes", "-c"}, "", "", false, 0, std::nullopt, "tool-run:--yes,-c"},
      {{"tool", "-", "x"}, "", "", false, 0, std::nullopt, "tool-run:-,x"},
      {{"tool", ""}, "", "", false, 0, std::nullopt, "tool-run:"},
      {{"tool", "--token", "t", "--token", "u"}, "", "u", false, 0, std::nullopt, "tool-run:"},
  };
  for (const auto& c : cases) {
    SetUp();
    auto r = run(c.args);
    ASSERT_TRUE(r) << join(c.args) << ": " << r.error().message();
    EXPECT_EQ(config, c.config) << join(c.args);
    EXPECT_EQ(token, c.token) << join(c.args);
    EXPECT_EQ(yes, c.yes) << join(c.args);
    EXPECT_EQ(count, c.count) << join(c.args);
    EXPECT_EQ(modules, c.modules) << join(c.args);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), c.run) << join(c.args);
  }
}

TEST_F(Tree, DefaultsAndChangedMarks) {
  ASSERT_TRUE(run({"tool", "--label", "default"}));
  EXPECT_EQ(batch, 4096);
  EXPECT_EQ(label, "default");
  EXPECT_TRUE(force);
  EXPECT_TRUE(find("tool").Flags().Changed("label"));
  EXPECT_FALSE(find("tool").Flags().Changed("batch"));
}

TEST_F(Tree, FlagErrorsPrintTheErrorAndTheUsage) {
  struct Case {
    Args args;
    std::string error;
  } cases[] = {
      {{"tool", "--bogus"}, "unknown flag: --bogus"},
      {{"tool", "--bogus=1"}, "unknown flag: --bogus"},
      {{"tool", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"tool", "-yx"}, "unknown shorthand flag: 'x' in -x"},
      {{"tool", "-xy"}, "unknown shorthand flag: 'x' in -xy"},
      {{"tool", "--count"}, "flag needs an argument: --count"},
      {{"tool", "-c"}, "flag needs an argument: 'c' in -c"},
      {{"tool", "-yc"}, "flag needs an argument: 'c' in -c"},
      {{"tool", "--token"}, "flag needs an argument: --token"},
      {{"tool", "---x"}, "bad flag syntax: ---x"},
      {{"tool", "--=x"}, "bad flag syntax: --=x"},
      {{"tool", "--count", "abc"},
       R"(invalid argument "abc" for "-c, --count" flag: strconv.ParseInt: parsing "abc": invalid syntax)"},
      {{"tool", "--batch=1.5"},
       R"(invalid argument "1.5" for "--batch" flag: strconv.ParseInt: parsing "1.5": invalid syntax)"},
      {{"tool", "--yes=maybe"},
       R"(invalid argument "maybe" for "-y, --yes" flag: strconv.ParseBool: parsing "maybe": invalid syntax)"},
      {{"tool", "--module", "a\"b"},
       R"(invalid argument "a\"b" for "--module" flag: parse error on line 1, column 2: bare " in non-quoted-field)"},
  };
  for (const auto& c : cases) {
    SetUp();
    auto r = run(c.args);
    ASSERT_FALSE(r) << join(c.args);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(err.str(), "Error: " + c.error + "\n" + kToolUsage + "\n") << join(c.args);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(events.empty()) << join(c.args);
  }
}

TEST_F(Tree, FlagErrorOnTheRootShowsTheRootUsage) {
  ASSERT_FALSE(run({"--bogus"}));
  const std::string root_help = kRootHelp;
  EXPECT_EQ(err.str(),
            "Error: unknown flag: --bogus\n" + root_help.substr(root_help.find("Usage:")) + "\n");
}

TEST_F(Tree, UnknownCommandsOfTheRootWithSuggestions) {
  struct Case {
    Args args;
    std::string error;
  } cases[] = {
      {{"frobnicate"}, R"(unknown command "frobnicate" for "app")"},
      {{"completion"}, R"(unknown command "completion" for "app")"},
      {{"grop"}, "unknown command \"grop\" for \"app\"\n\nDid you mean this?\n\tgroup\n"},
      {{"GROUP"}, "unknown command \"GROUP\" for \"app\"\n\nDid you mean this?\n\tgroup\n"},
      {{"gr"}, "unknown command \"gr\" for \"app\"\n\nDid you mean this?\n\tgroup\n"},
      {{"fai", "x"}, "unknown command \"fai\" for \"app\"\n\nDid you mean this?\n\tfail\n"},
      {{"tol"}, "unknown command \"tol\" for \"app\"\n\nDid you mean this?\n\ttool\n"},
      // two edits away and no prefix: still suggested; three edits away: not
      {{"gorup"}, "unknown command \"gorup\" for \"app\"\n\nDid you mean this?\n\tgroup\n"},
      {{"gxxxp"}, R"(unknown command "gxxxp" for "app")"},
      // `help` itself is never suggested
      {{"hepl"}, R"(unknown command "hepl" for "app")"},
      // the first word that is not a flag or a flag value decides
      {{"--config", "group", "nope"}, R"(unknown command "nope" for "app")"},
      // a group below the root refuses unknown words in the same frame, with its own path
      {{"group", "laef"},
       "unknown command \"laef\" for \"app group\"\n\nDid you mean this?\n\tleaf\n"},
      {{"group", "foo", "bar"}, R"(unknown command "foo" for "app group")"},
  };
  for (const auto& c : cases) {
    SetUp();
    auto r = run(c.args);
    ASSERT_FALSE(r) << join(c.args);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_FALSE(IsWorkFailed(r.error()));  // a typo is never covered by the opt-out
    const std::string path =
        c.error.find("\"app group\"") != std::string::npos ? "app group" : "app";
    EXPECT_EQ(err.str(), "Error: " + c.error + "\nRun '" + path + " --help' for usage.\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(events.empty());
  }
}

TEST_F(Tree, HelpCommand) {
  const std::string root_help = kRootHelp;
  const std::string root_usage = root_help.substr(root_help.find("Usage:"));
  struct Case {
    Args args;
    std::string out, err;
  } cases[] = {
      {{"help"}, kRootHelp, ""},
      {{"help", "group"}, kGroupHelp, ""},
      {{"help", "group", "nosuch"}, kGroupHelp, ""},
      {{"help", "group", "leaf"}, std::string("A leaf\n\n") + kLeafUsage, ""},
      {{"help", "nosuch"}, "", "Unknown help topic [`nosuch`]\n" + root_usage},
      {{"help", "nosuch", "more"}, "", "Unknown help topic [`nosuch` `more`]\n" + root_usage},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_TRUE(run(c.args)) << join(c.args);
    EXPECT_EQ(out.str(), c.out) << join(c.args);
    EXPECT_EQ(err.str(), c.err) << join(c.args);
  }

  SetUp();
  ASSERT_TRUE(run({"help", "--help"}));
  EXPECT_EQ(out.str(), R"(Help provides help for any command in the application.
Simply type app help [path to command] for full details.

Usage:
  app help [command] [flags]

Flags:
  -h, --help   help for help

Global Flags:
      --config string   Config file.
      --token string    Access token.
)");
}

TEST(AdditionalHelpTopics, NonRunnableLeavesAreListedSeparately) {
  Command root;
  root.Use = "app";
  auto run = std::make_unique<Command>();
  run->Use = "run";
  run->Short = "Runs";
  run->Run = [](Command&, const Args&) -> Result<void> { return {}; };
  root.AddCommand(std::move(run));
  auto topic = std::make_unique<Command>();
  topic->Use = "topic";
  topic->Short = "About things";
  root.AddCommand(std::move(topic));
  root.InitDefaults();
  EXPECT_EQ(root.UsageString(), R"(Usage:
  app [command]

Available Commands:
  help        Help about any command
  run         Runs

Flags:
  -h, --help   help for app

Additional help topics:
  app topic   About things

Use "app [command] --help" for more information about a command.
)");
}

TEST(FlagUsages, MultiLineHelpTextsStayInTheirColumn) {
  bool b = false;
  std::string s;
  FlagSet set;
  set.Bool("a", "", &b, false, "first\nsecond");
  set.String("longer", "l", &s, "x y", "text");
  std::vector<const Flag*> flags;
  for (const auto& f : set.All()) flags.push_back(f.get());
  EXPECT_EQ(FlagUsages(flags),
            "      --a               first\n"
            "                        second\n"
            "  -l, --longer string   text (default \"x y\")\n");
}

}  // namespace
}  // namespace quelora::cli
