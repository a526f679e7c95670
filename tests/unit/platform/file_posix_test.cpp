// The file interface of the platform, as the rest of the program relies on it: the wording of
// failures with their error numbers, files that must not be waited on, links, folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/path_error.hpp"
#include "platform/file.hpp"
#include "support/test_files.hpp"

namespace quelora::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

using testsupport::WriteFile;

TEST(File, WritesReadsSeeksAndClosesOnce) {
  testsupport::TempDir tmp;
  const std::string path = tmp / "f";
  auto out = File::Create(path, CreateMode::Truncate, 0600);
  ASSERT_TRUE(out) << out.error().message();
  const std::string data(100000, 'q');  // more than one write of a pipe, one page of a file
  ASSERT_TRUE(out->WriteAll(data));
  ASSERT_TRUE(out->Sync());
  ASSERT_TRUE(out->Close());
  EXPECT_TRUE(out->Close());  // a second Close does nothing
  EXPECT_EQ(ReadFile(path), data);

  auto in = File::OpenForReading(path);
  ASSERT_TRUE(in);
  auto info = in->Info();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->IsRegular());
  EXPECT_EQ(info->size, data.size());
  EXPECT_EQ(info->permissions, CreatedMode(0600));
  ASSERT_EQ(in->Seek(-3, File::From::End).value_or(0), data.size() - 3);
  char tail[8];
  EXPECT_EQ(in->Read(tail, sizeof tail).value_or(0), 3u);
  EXPECT_EQ(in->Read(tail, sizeof tail).value_or(1), 0u);  // the end
}

// Each failure names the operation and the path, and carries the system's error number.
TEST(File, FailuresAreWordedWithTheirNumber) {
  testsupport::TempDir tmp;
  struct Case {
    const char* what;
    Error error;
    std::string message;
    int number;
  };
  const std::string missing = tmp / "no/such";
  WriteFile(tmp / "taken", "x");
  const Case cases[] = {
      {"open", File::OpenForReading(missing).error(),
       "open " + missing + ": no such file or directory", ENOENT},
      {"stat", Stat(missing).error(), "stat " + missing + ": no such file or directory", ENOENT},
      {"exclusive create", File::Create(tmp / "taken", CreateMode::Exclusive, 0644).error(),
       "open " + tmp / "taken" + ": file exists", EEXIST},
      {"mkdir", MakeDir(tmp / "taken", 0755).error(), "mkdir " + tmp / "taken" + ": file exists",
       EEXIST},
      {"list", ListDir(tmp / "taken").error(), "open " + tmp / "taken" + ": not a directory",
       ENOTDIR},
      {"rename", Rename(missing, tmp / "x").error(),
       "rename " + missing + ": no such file or directory", ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message) << c.what;
    EXPECT_EQ(base::ErrorNumber(c.error), c.number) << c.what;
  }
  if (auto full = File::OpenForAppending("/dev/full")) {
    auto written = full->WriteAll("bytes");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "write /dev/full: no space left on device");
  }
}

// A FIFO opens at once and says what it is; reading one could wait forever.
TEST(File, SpecialFilesOpenWithoutWaiting) {
  testsupport::TempDir tmp;
  const std::string fifo = tmp / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto in = File::OpenForReading(fifo);
  ASSERT_TRUE(in) << in.error().message();
  auto info = in->Info();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->IsSpecial());
}

TEST(File, LinksAreSeenOrFollowedAsAsked) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "dir/file", "abc");
  fs::create_symlink("dir", tmp / "link");
  fs::create_symlink("nowhere", tmp / "dangling");
  EXPECT_TRUE(LinkStat(tmp / "link")->IsLink());
  EXPECT_TRUE(Stat(tmp / "link")->IsDir());
  EXPECT_TRUE(Stat(tmp / "dir")->SameFileAs(*Stat(tmp / "link")));
  EXPECT_EQ(ReadLink(tmp / "link").value_or(""), "dir");
  EXPECT_EQ(RealPath(tmp / "link/file").value_or(""), fs::canonical(tmp / "dir/file").string());
  EXPECT_FALSE(Stat(tmp / "dangling"));
  // Replace never writes through a link planted at the path.
  auto replaced = File::Create(tmp / "dangling", CreateMode::Replace, 0644);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(base::ErrorNumber(replaced.error()), ELOOP);
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));
}

TEST(File, FoldersAreListedMadeAndRemoved) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "t/b", "");
  WriteFile(tmp / "t/a/deep", "");
  auto names = ListDir(tmp / "t");
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(RemoveEmptyDir(tmp / "t"));
  ASSERT_TRUE(RemoveTree(tmp / "t"));
  EXPECT_FALSE(fs::exists(tmp / "t"));
  ASSERT_TRUE(MakeDir(tmp / "m", 0700));
  EXPECT_EQ(Stat(tmp / "m")->permissions, CreatedMode(0700));
  EXPECT_TRUE(CanCreateIn(tmp / "m"));
  ASSERT_TRUE(RemoveEmptyDir(tmp / "m"));
}

TEST(MappedFile, ViewsTheBytesAndRefusesFolders) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "data", "mapped bytes");
  WriteFile(tmp / "empty", "");
  auto data = File::OpenForReading(tmp / "data");
  auto mapped = MappedFile::Map(*data);
  ASSERT_TRUE(mapped);
  ASSERT_TRUE(data->Close());  // the view outlives the open file
  EXPECT_EQ(mapped->Bytes(), "mapped bytes");
  EXPECT_TRUE(MappedFile::Map(*File::OpenForReading(tmp / "empty"))->Bytes().empty());
  auto folder = MappedFile::Map(*File::OpenForReading(tmp.path().string()));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "read " + tmp.path().string() + ": is a directory");
}

TEST(WorkingDir, IsTheProcessOwn) {
  EXPECT_EQ(WorkingDir().value_or(""), fs::current_path().string());
}

}  // namespace
}  // namespace quelora::platform
