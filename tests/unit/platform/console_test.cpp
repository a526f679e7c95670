#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/system.hpp"

namespace quelora::platform {
namespace {

// Only a console made for the program alone, with all three streams on it, is a double click:
// a shell that shares the console, a redirected stream or no console at all never is.
TEST(DesktopShell, OnlyAConsoleOfItsOwnWithEveryStreamOnIt) {
  const ConsoleFacts explorer{true, 1, true, true, true};
  struct Case {
    const char* what;
    ConsoleFacts facts;
    bool want;
  } cases[] = {
      {"double click", explorer, true},
      {"typed in cmd.exe (cmd shares the console)", {true, 2, true, true, true}, false},
      {"started by npx under cmd.exe", {true, 3, true, true, true}, false},
      {"standard output to a pipe", {true, 1, true, false, true}, false},
      {"standard error to a file", {true, 1, true, true, false}, false},
      {"standard input from a file", {true, 1, false, true, true}, false},
      {"no console window (a service, wine with its Unix terminal)",
       {false, 1, true, true, true},
       false},
      {"no console at all (a CI runner)", {false, 0, false, false, false}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDesktopShellStart(c.facts), c.want) << c.what;
}

// A test program started from a terminal, a pipe or CI is never a desktop start.
TEST(DesktopShell, ThisRunIsNot) { EXPECT_FALSE(StartedFromDesktopShell()); }

TEST(ProgramArguments, KeepEveryArgumentInOrder) {
  std::string a0 = "quelora-cli", a1 = "--output", a2 = "张三/out dir", a3 = "";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  ProgramArguments args(4, argv);
  if constexpr (!kWindows) {
    // On Windows they come from the process's own command line, not from argv.
    ASSERT_EQ(args.Count(), 4);
    EXPECT_STREQ(args.Values()[2], "张三/out dir");
    EXPECT_STREQ(args.Values()[3], "");
  }
  EXPECT_EQ(args.Values()[args.Count()], nullptr);
  EXPECT_GE(args.Count(), 1);
}

}  // namespace
}  // namespace quelora::platform
