#include "util/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/executable_path.hpp"
#include "util/path.hpp"
#include "util_test_support.hpp"

namespace quelora::util {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(FileExistsDirExists, KindsOfPaths) {
  TempDir tmp;
  WriteFile(tmp / "f", "x");
  std::filesystem::create_directory(tmp / "d");
  std::filesystem::create_symlink(tmp / "f", tmp / "link-to-f");
  std::filesystem::create_symlink(tmp / "d", tmp / "link-to-d");
  std::filesystem::create_symlink(tmp / "missing", tmp / "dangling");
  struct Case {
    std::string path;
    bool file;
    bool dir;
  } cases[] = {
      {tmp / "f", true, false},
      {tmp / "d", false, true},
      {tmp / "link-to-f", true, false},
      {tmp / "link-to-d", false, true},
      {tmp / "dangling", false, false},
      {tmp / "missing", false, false},
      {"", false, false},
      {"/dev/null", true, false},
      {tmp / "f/below-a-file", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(DirExists(c.path), c.dir) << c.path;
  }
}

// Only regular files are read, never more than the cap, and nothing waits on a FIFO.
TEST(ReadWholeFile, RegularFilesUpToTheCapAndNothingElse) {
  TempDir tmp;
  WriteFile(tmp / "small", "abc");
  WriteFile(tmp / "exact", std::string(16, 'x'));
  WriteFile(tmp / "over", std::string(17, 'x'));
  WriteFile(tmp / "empty", "");
  std::filesystem::create_symlink(tmp / "small", tmp / "link");
  std::filesystem::create_directory(tmp / "dir");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  const std::string t = tmp.path();
  struct Case {
    std::string path;
    std::string content;  // when it reads
    std::string error;    // when it does not
  } cases[] = {
      {t + "/small", "abc", ""},
      {t + "/exact", std::string(16, 'x'), ""},
      {t + "/empty", "", ""},
      {t + "/link", "abc", ""},
      {t + "/over", "", "read " + t + "/over: file is larger than 16 bytes"},
      {t + "/dir", "", "read " + t + "/dir: not a regular file"},
      {t + "/fifo", "", "read " + t + "/fifo: not a regular file"},
      {"/dev/zero", "", "read /dev/zero: not a regular file"},
      {t + "/missing", "", "open " + t + "/missing: no such file or directory"},
  };
  for (const auto& c : cases) {
    auto got = ReadWholeFile(c.path, 16);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.path << ": " << got.error().message();
      EXPECT_EQ(*got, c.content) << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(ResolveBesideExecutable, AbsoluteUnchangedRelativeBesideExecutable) {
  auto exe = platform::ExecutablePath();
  ASSERT_TRUE(exe.has_value()) << exe.error().message();
  EXPECT_TRUE(IsAbsPath(*exe));
  const std::string exeDir = DirName(*exe);
  EXPECT_EQ(ResolveBesideExecutable("/a//b/../c"), "/a//b/../c");  // byte for byte, not cleaned
  EXPECT_EQ(ResolveBesideExecutable("out"), exeDir + "/out");
  EXPECT_EQ(ResolveBesideExecutable("../x"), DirName(exeDir) + "/x");
  EXPECT_EQ(ResolveBesideExecutable("./a/"), exeDir + "/a");
  EXPECT_EQ(ResolveBesideExecutable(""), exeDir);
}

TEST(CopyFile, ReplacesWholeContentAndReportsTheReplacement) {
  TempDir tmp;
  WriteFile(tmp / "src", "short");
  WriteFile(tmp / "dst", "a much longer old content");
  std::vector<std::string> replaced;
  auto r = CopyFile(tmp / "src", tmp / "dst", [&](const std::string& p) { replaced.push_back(p); });
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(ReadFile(tmp / "dst"), "short");
  EXPECT_EQ(replaced, std::vector<std::string>{tmp / "dst"});

  // A new target: no replacement reported, content streamed in full (larger than one buffer).
  std::string big(700 * 1024 + 3, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  WriteFile(tmp / "big", big);
  replaced.clear();
  ASSERT_TRUE(CopyFile(tmp / "big", tmp / "big-copy", [&](const std::string& p) {
                replaced.push_back(p);
              }).has_value());
  EXPECT_TRUE(replaced.empty());
  EXPECT_EQ(ReadFile(tmp / "big-copy"), big);
}

TEST(CopyFile, CopiesToOneTargetLeaveOneWholeFile) {
  // Parallel collection jobs may copy to the same target: it must end up as one source,
  // whole, never a mix or a truncated one.
  TempDir tmp;
  constexpr int kCopies = 4;
  std::vector<std::string> sources;
  for (int c = 0; c < kCopies; ++c) {
    sources.push_back(std::string((3 + c) * 1024 * 1024, static_cast<char>('a' + c)));
    WriteFile(tmp / ("src" + std::to_string(c)), sources.back());
  }
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> copies;
    for (int c = 0; c < kCopies; ++c) {
      copies.emplace_back(
          [&, c] { (void)CopyFile(tmp / ("src" + std::to_string(c)), tmp / "dst"); });
    }
    for (auto& t : copies) t.join();
    const std::string got = ReadFile(tmp / "dst");
    EXPECT_NE(std::find(sources.begin(), sources.end(), got), sources.end())
        << "round " << round << ": " << got.size() << " bytes";
  }
}

TEST(CopyFile, SpecialFilesAreRefusedWithoutWaiting) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string src;
    std::string want;
  } cases[] = {{tmp / "fifo", "read " + (tmp / "fifo") + ": not a regular file"},
               {"/dev/zero", "read /dev/zero: not a regular file"}};
  for (const auto& c : cases) {
    auto copied = CopyFile(c.src, tmp / "dst");
    ASSERT_FALSE(copied.has_value()) << c.src;
    EXPECT_EQ(copied.error().message(), c.want);
    auto opened = OpenFileForReading(c.src);
    ASSERT_FALSE(opened.has_value()) << c.src;
    EXPECT_EQ(opened.error().message(), c.want);
    EXPECT_TRUE(IsSpecialFile(c.src));
  }
  EXPECT_FALSE(std::filesystem::exists(tmp / "dst"));
  EXPECT_FALSE(IsSpecialFile(tmp / "."));
  EXPECT_FALSE(IsSpecialFile(tmp / "none"));
}

TEST(CopyFile, FailuresLeaveTargetAlone) {
  TempDir tmp;
  WriteFile(tmp / "src", "data");
  WriteFile(tmp / "dst", "keep me");

  auto missingSource = CopyFile(tmp / "nope", tmp / "dst");
  ASSERT_FALSE(missingSource.has_value());
  EXPECT_EQ(missingSource.error().message(),
            "open " + (tmp / "nope") + ": no such file or directory");
  EXPECT_EQ(ReadFile(tmp / "dst"), "keep me");

  auto missingDir = CopyFile(tmp / "src", tmp / "no-dir/dst");
  ASSERT_FALSE(missingDir.has_value());
  EXPECT_FALSE(std::filesystem::exists(tmp / "no-dir"));

  // A directory as the source opens but cannot be read.
  std::filesystem::create_directory(tmp / "d");
  EXPECT_FALSE(CopyFile(tmp / "d", tmp / "from-dir").has_value());
}

TEST(RemoveIfExists, OnlyTheirOwnKind) {
  TempDir tmp;
  WriteFile(tmp / "f", "x");
  WriteFile(tmp / "d/sub/g", "y");

  EXPECT_TRUE(RemoveFileIfExists(tmp / "missing").has_value());
  EXPECT_TRUE(RemoveDirIfExists(tmp / "missing").has_value());

  EXPECT_TRUE(RemoveFileIfExists(tmp / "d").has_value());
  EXPECT_TRUE(std::filesystem::exists(tmp / "d/sub/g"));
  EXPECT_TRUE(RemoveDirIfExists(tmp / "f").has_value());
  EXPECT_TRUE(std::filesystem::exists(tmp / "f"));

  EXPECT_TRUE(RemoveFileIfExists(tmp / "f").has_value());
  EXPECT_FALSE(std::filesystem::exists(tmp / "f"));
  EXPECT_TRUE(RemoveDirIfExists(tmp / "d").has_value());
  EXPECT_FALSE(std::filesystem::exists(tmp / "d"));

  // A link to a directory goes, its target stays.
  WriteFile(tmp / "target/keep", "z");
  std::filesystem::create_directory_symlink(tmp / "target", tmp / "link");
  EXPECT_TRUE(RemoveDirIfExists(tmp / "link").has_value());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp / "link")));
  EXPECT_TRUE(std::filesystem::exists(tmp / "target/keep"));
}

}  // namespace
}  // namespace quelora::util
