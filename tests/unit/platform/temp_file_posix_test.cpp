#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/file.hpp"
#include "platform/temp_file.hpp"
#include "support/test_files.hpp"

namespace quelora::platform {
namespace {

namespace fs = std::filesystem;

class TempFileTest : public testing::Test {
 protected:
  testsupport::TempDir tmp_;
  std::string dir_ = tmp_.path().string();
};

TEST_F(TempFileTest, NameFollowsPatternAndIsUnique) {
  struct Case {
    const char* pattern;
    const char* name_regex;
  } cases[] = {
      {"llvm-cxxfilt-*", R"(llvm-cxxfilt-[a-z0-9]{10})"},
      {"llvm-cxxfilt-*.exe", R"(llvm-cxxfilt-[a-z0-9]{10}\.exe)"},
      {"a*b*c", R"(a\*b[a-z0-9]{10}c)"},  // only the last star is replaced
      {"plain", R"(plain[a-z0-9]{10})"},  // no star: the random part is appended
  };
  for (const auto& c : cases) {
    auto a = TempFile::Create(dir_, c.pattern);
    auto b = TempFile::Create(dir_, c.pattern);
    ASSERT_TRUE(a && b) << c.pattern;
    EXPECT_EQ(fs::path(a->Path()).parent_path(), fs::path(dir_));
    EXPECT_TRUE(std::regex_match(fs::path(a->Path()).filename().string(), std::regex(c.name_regex)))
        << a->Path();
    EXPECT_NE(a->Path(), b->Path());
    struct stat st {};
    ASSERT_EQ(::stat(a->Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "created private";
  }
}

void restore(const char* old, const std::string& saved) {
  if (old != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST_F(TempFileTest, EmptyDirMeansTmpdirEnvironment) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir_.c_str(), 1);
  EXPECT_EQ(TempDir(), dir_);
  auto f = TempFile::Create("", "x-*");
  restore(old, saved);
  ASSERT_TRUE(f);
  EXPECT_EQ(fs::path(f->Path()).parent_path(), fs::path(dir_));

  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(TempDir(), "/tmp");
  restore(old, saved);
}

TEST_F(TempFileTest, CreateFailures) {
  auto missing = TempFile::Create(dir_ + "/no/such/dir", "x-*");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "open " + dir_ + "/no/such/dir/x-*: no such file or directory");

  auto bad = TempFile::Create(dir_, "sub/x-*");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "pattern contains path separator");
}

TEST_F(TempFileTest, WriteCloseChmodRemove) {
  auto f = TempFile::Create(dir_, "x-*");
  ASSERT_TRUE(f);
  const std::string path = f->Path();
  std::string payload(200000, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(f->Write({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}));
  EXPECT_TRUE(f->IsOpen());
  ASSERT_TRUE(f->Close());
  EXPECT_FALSE(f->IsOpen());
  EXPECT_EQ(testsupport::ReadFile(path), payload);

  auto again = f->Close();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "close " + path + ": file already closed");
  EXPECT_FALSE(f->Write({}));

  ASSERT_TRUE(SetPermissions(path, 0755));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  ASSERT_TRUE(RemoveFile(path));
  EXPECT_FALSE(fs::exists(path));
  auto gone = RemoveFile(path);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "remove " + path + ": no such file or directory");
  EXPECT_FALSE(SetPermissions(path, 0755));
}

TEST_F(TempFileTest, DestructorClosesButKeepsFile) {
  std::string path;
  {
    auto f = TempFile::Create(dir_, "x-*");
    ASSERT_TRUE(f);
    path = f->Path();
    TempFile moved = std::move(*f);
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_FALSE(f->IsOpen());
  }
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace quelora::platform
