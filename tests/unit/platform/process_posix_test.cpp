#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"

namespace quelora::platform {
namespace {

TEST(RunProcess, ArgumentsReachTheProgramVerbatim) {
  // No shell is involved: spaces, quotes, globs and $ stay as they are.
  const std::vector<std::string> args = {"a b", "*", "$HOME", "'q'", "", "line\nfeed"};
  std::vector<std::string> argv = {"%s|"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = RunProcess("/usr/bin/printf", argv);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->out, "a b|*|$HOME|'q'||line\nfeed|");
  EXPECT_EQ(r->err, "");
}

TEST(RunProcess, OutcomesAndErrorTexts) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    bool ok;
    std::string out_or_error;
  } cases[] = {
      {"/bin/sh", {"-c", "printf 'out'; printf 'err' >&2"}, true, "out"},
      // Standard input is the null device, so a reader sees end of file at once.
      {"/bin/sh", {"-c", "cat; echo done"}, true, "done\n"},
      {"/bin/sh", {"-c", "exit 3"}, false, "exit status 3"},
      {"/bin/sh",
       {"-c", "echo partial; echo 'bad thing\nmore' >&2; exit 1"},
       false,
       "exit status 1: bad thing"},
      {"/bin/sh", {"-c", "kill -9 $$"}, false, "signal: killed"},
      {"/nonexistent/prog", {}, false, "fork/exec /nonexistent/prog: no such file or directory"},
      {"/etc/passwd", {}, false, "fork/exec /etc/passwd: permission denied"},
      {"sh", {"-c", "true"}, false, "fork/exec sh: no such file or directory"},  // no PATH search
  };
  for (const auto& c : cases) {
    auto r = RunProcess(c.program, c.args);
    ASSERT_EQ(r.has_value(), c.ok) << c.program << " " << (c.args.empty() ? "" : c.args.back());
    if (c.ok) {
      EXPECT_EQ(r->out, c.out_or_error);
    } else {
      EXPECT_EQ(r.error().message(), c.out_or_error);
    }
  }
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotBlock) {
  auto r = RunProcess("/bin/sh", {"-c",
                                  "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; "
                                  "head -c 1000000 /dev/zero"});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->out.size(), 4000000u);
  EXPECT_EQ(r->err.size(), 2000000u);
}

TEST(RunProcess, ConcurrentRunsKeepTheirOwnOutput) {
  std::vector<std::thread> threads;
  std::vector<std::string> outs(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &outs] {
      for (int i = 0; i < 10; ++i) {
        auto r = RunProcess("/bin/sh", {"-c", "echo $0-$1", std::to_string(t), std::to_string(i)});
        if (r) outs[t] += r->out;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) {
    std::string want;
    for (int i = 0; i < 10; ++i) want += std::to_string(t) + "-" + std::to_string(i) + "\n";
    EXPECT_EQ(outs[t], want);
  }
}

}  // namespace
}  // namespace quelora::platform
