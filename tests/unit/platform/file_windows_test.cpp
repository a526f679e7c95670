// The Windows side of the platform as the rest of the program relies on it (run under wine by
// scripts/test-windows): names in any script, paths past the classic 260-character limit, both
// separators, the wording and numbers of failures, programs started with their arguments
// intact, the environment in UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/path_error.hpp"
#include "platform/environment.hpp"
#include "platform/executable_path.hpp"
#include "platform/file.hpp"
#include "platform/interrupt.hpp"
#include "platform/process.hpp"
#include "platform/temp_file.hpp"
#include "support/test_files.hpp"

namespace quelora::platform {
namespace {

std::string tempRoot(const testsupport::TempDir& tmp) {
  std::string root = tmp.path().string();
  std::replace(root.begin(), root.end(), '/', '\\');
  return root;
}

Result<void> writeFile(const std::string& path, std::string_view bytes) {
  auto f = File::Create(path, CreateMode::Truncate, 0644);
  if (!f) return Fail(f.error());
  if (auto w = f->WriteAll(bytes); !w) return w;
  return f->Close();
}

// A folder chain named in Chinese, far past 260 characters, holds a file that every operation
// reaches by its UTF-8 name.
TEST(WindowsFiles, NamesInAnyScriptAndLongPaths) {
  testsupport::TempDir tmp;
  std::string dir = tempRoot(tmp);
  const std::string segment = "鸿蒙项目目录_张三_" + std::string(40, 'x');
  std::vector<std::string> chain;
  while (dir.size() < 400) {
    dir += "\\" + segment;
    ASSERT_TRUE(MakeDir(dir, 0755)) << dir.size();
    chain.push_back(dir);
  }
  const std::string file = dir + "\\符号文件.so";
  ASSERT_TRUE(writeFile(file, "ELF bytes"));
  auto info = Stat(file);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(info->IsRegular());
  EXPECT_EQ(info->size, 9u);
  EXPECT_EQ(info->permissions, CreatedMode(0644));
  EXPECT_EQ(ListDir(dir).value_or(std::vector<std::string>{}),
            std::vector<std::string>{"符号文件.so"});
  {
    // Closed before the file is renamed and removed: Windows keeps a mapped file in place.
    auto in = File::OpenForReading(file);
    ASSERT_TRUE(in);
    auto mapped = MappedFile::Map(*in);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->Bytes(), "ELF bytes");
  }
  const std::string renamed = dir + "\\新名字.so";
  ASSERT_TRUE(Rename(file, renamed));
  EXPECT_FALSE(Stat(file));
  EXPECT_TRUE(Stat(renamed));
  // "/" separates too, and names the same file.
  std::string forward = renamed;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  ASSERT_TRUE(Stat(forward));
  EXPECT_TRUE(Stat(forward)->SameFileAs(*Stat(renamed)));
  auto real = RealPath(forward);
  ASSERT_TRUE(real) << real.error().message();
  EXPECT_TRUE(real->ends_with("\\新名字.so")) << *real;
  ASSERT_TRUE(RemoveTree(chain.front()));
  EXPECT_FALSE(Stat(chain.front()));
}

TEST(WindowsFiles, FailuresAreWordedWithTheirNumber) {
  testsupport::TempDir tmp;
  const std::string root = tempRoot(tmp);
  const std::string missing = root + "\\no\\such";
  ASSERT_TRUE(writeFile(root + "\\taken", "x"));
  ASSERT_TRUE(MakeDir(root + "\\full", 0755));
  ASSERT_TRUE(writeFile(root + "\\full\\f", "x"));
  struct Case {
    const char* what;
    Error error;
    std::string message;
    int number;
  };
  const Case cases[] = {
      {"open", File::OpenForReading(missing).error(),
       "open " + missing + ": no such file or directory", ENOENT},
      {"stat", Stat(missing).error(), "stat " + missing + ": no such file or directory", ENOENT},
      {"exclusive create", File::Create(root + "\\taken", CreateMode::Exclusive, 0644).error(),
       "open " + root + "\\taken: file exists", EEXIST},
      {"mkdir", MakeDir(root + "\\taken", 0755).error(), "mkdir " + root + "\\taken: file exists",
       EEXIST},
      {"list", ListDir(root + "\\taken").error(), "open " + root + "\\taken: not a directory",
       ENOTDIR},
      {"rmdir", RemoveEmptyDir(root + "\\full").error(),
       "remove " + root + "\\full: directory not empty", ENOTEMPTY},
      {"rename", Rename(missing, root + "\\x").error(),
       "rename " + missing + ": no such file or directory", ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message) << c.what;
    EXPECT_EQ(base::ErrorNumber(c.error), c.number) << c.what;
  }
  auto folder = File::OpenForReading(root);
  ASSERT_TRUE(folder);
  char b;
  EXPECT_EQ(base::ErrorNumber(folder->Read(&b, 1).error()), EISDIR);
}

TEST(WindowsFiles, RemoveTreeTakesReadOnlyFilesAndMissingIsFine) {
  testsupport::TempDir tmp;
  const std::string root = tempRoot(tmp) + "\\t";
  ASSERT_TRUE(MakeDir(root, 0755));
  ASSERT_TRUE(writeFile(root + "\\ro", "x"));
  const std::wstring wide = (tmp.path() / "t" / "ro").wstring();
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Stat(root + "\\ro")->permissions, 0444u);
  ASSERT_TRUE(RemoveTree(root));
  EXPECT_FALSE(Stat(root));
  EXPECT_TRUE(RemoveTree(root));
}

TEST(WindowsEnvironment, ValuesAreUtf8) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QUELORA_TEST_VALUE", L"C:\\Users\\\u5f20\u4e09"));
  EXPECT_EQ(GetEnv("QUELORA_TEST_VALUE").value_or(""), "C:\\Users\\张三");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QUELORA_TEST_VALUE", L""));
  EXPECT_EQ(GetEnv("QUELORA_TEST_VALUE"), std::optional<std::string>(""));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QUELORA_TEST_VALUE", nullptr));
  EXPECT_EQ(GetEnv("QUELORA_TEST_VALUE"), std::nullopt);
  EXPECT_TRUE(TempDir().size() > 0);
}

// Run as a child by the test below: prints each argument between markers.
TEST(WindowsProcessChild, EchoesItsArguments) {
  if (std::getenv("QUELORA_TEST_ECHO") == nullptr) GTEST_SKIP() << "only as a child";
  for (int i = 1; i < __argc; ++i) {
    const std::string arg = __argv[i];
    if (arg.starts_with("--gtest")) continue;
    std::printf("<%s>\n", arg.c_str());
  }
  std::fprintf(stderr, "child's error output\n");
}

TEST(WindowsProcess, ArgumentsReachTheProgramIntactAndFailuresAreWorded) {
  auto self = ExecutablePath();
  ASSERT_TRUE(self) << self.error().message();
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QUELORA_TEST_ECHO", L"1"));
  const std::vector<std::string> args = {"--gtest_filter=WindowsProcessChild.*",
                                         "plain",
                                         "with space",
                                         "quote\"inside",
                                         "trailing\\",
                                         "back\\\\\"slash",
                                         ""};
  auto r = RunProcess(*self, args);
  ::SetEnvironmentVariableW(L"QUELORA_TEST_ECHO", nullptr);
  ASSERT_TRUE(r) << r.error().message();
  std::string want;
  for (size_t i = 1; i < args.size(); ++i) want += "<" + args[i] + ">\n";
  // The child (a test program, whose output is text) ends its lines with "\r\n".
  std::string out = r->out;
  for (size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
  EXPECT_NE(out.find(want), std::string::npos) << r->out;
  EXPECT_NE(r->err.find("child's error output"), std::string::npos);

  auto missing = RunProcess("C:\\no\\such\\program.exe", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "fork/exec C:\\no\\such\\program.exe: no such file or directory");
  auto cmd = GetEnv("ComSpec");
  ASSERT_TRUE(cmd);
  auto failed = RunProcess(*cmd, {"/c", "echo why>&2& exit 3"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "exit status 3: why");
}

TEST(WindowsInterrupt, TheHandlerNotesCtrlC) {
  SetInterruptSignal(0);
  InterruptScope scope;
  // Only a process on a console receives the event: a run with its streams redirected gets a
  // console of its own first.
  if (::GetConsoleWindow() == nullptr) ::AllocConsole();
  ::SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl-C not ignored by this process
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) GTEST_SKIP() << "no console to send Ctrl-C on";
  for (int i = 0; i < 100 && !Interrupted(); ++i) ::Sleep(10);
  EXPECT_EQ(InterruptSignal(), SIGINT);
  SetInterruptSignal(0);
}

}  // namespace
}  // namespace quelora::platform
