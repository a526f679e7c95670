#include "util/zip_extract.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

#include "support/create_zip.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util_test_support.hpp"

namespace quelora::util {
namespace {

using testing::ModeOf;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using testsupport::CreateZip;

struct FixtureEntry {
  std::string name;
  std::string data;
  uint32_t unixMode = 0100644;  // file type and permission bits, as a Unix zip tool stores them
  zip_uint8_t opsys = ZIP_OPSYS_UNIX;  // the system the archive says it was made on
};

// Writes an archive with exactly these names (no sanitising), stored, made on Unix unless an
// entry says otherwise.
void MakeZip(const std::string& path, const std::vector<FixtureEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << err;
  for (const auto& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    ASSERT_NE(src, nullptr);
    const zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(za);
    const auto i = static_cast<zip_uint64_t>(idx);
    ASSERT_EQ(zip_set_file_compression(za, i, ZIP_CM_STORE, 0), 0);
    ASSERT_EQ(zip_file_set_external_attributes(za, i, 0, e.opsys, e.unixMode << 16), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

// Every path below `root` that is not below `except`.
std::set<std::string> PathsOutside(const std::string& root, const std::string& except) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    if (p == except || p.rfind(except + "/", 0) == 0) continue;
    out.insert(p);
  }
  return out;
}

class ZipExtract : public ::testing::Test {
 protected:
  void SetUp() override { oldMask_ = ::umask(022); }
  void TearDown() override { ::umask(oldMask_); }
  mode_t oldMask_ = 0;
};

TEST_F(ZipExtract, RoundTripOfOwnArchiveWithProgressLines) {
  TempDir tmp;
  WriteFile(tmp / "src/a/c.txt", "c content");
  WriteFile(tmp / "src/b.sh", "#!/bin/sh\n");
  ::chmod((tmp / "src/b.sh").c_str(), 0755);
  ASSERT_TRUE(CreateZip(tmp / "src", tmp / "app.zip").has_value());

  std::ostringstream out;
  auto r = ExtractZip(tmp / "app.zip", tmp / "app_tmp", out);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(out.str(), "Extraction of " + (tmp / "app.zip") + " started!\n" +
                           "Extracting file: a/\n"
                           "Extracting file: a/c.txt\n"
                           "Extracting file: b.sh\n"
                           "Extraction of " +
                           (tmp / "app.zip") + " finished!\n");
  EXPECT_EQ(ReadFile(tmp / "app_tmp/a/c.txt"), "c content");
  EXPECT_EQ(ReadFile(tmp / "app_tmp/b.sh"), "#!/bin/sh\n");
  EXPECT_EQ(ModeOf(tmp / "app_tmp/b.sh") & 07777, 0755u);
  EXPECT_EQ(ModeOf(tmp / "app_tmp/a/c.txt") & 07777, 0644u);
}

TEST_F(ZipExtract, LeadingSlashNamesExtractRelative) {
  TempDir tmp;
  MakeZip(tmp / "pkg.zip", {{"/__FULL__/app-service.js.map", "{\"version\":3}"},
                            {"/__FULL__/app-service.js", "//# sourceMappingURL=x"}});
  std::ostringstream out;
  auto r = ExtractZip(tmp / "pkg.zip", tmp / "pkg_tmp", out);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(ReadFile(tmp / "pkg_tmp/__FULL__/app-service.js.map"), "{\"version\":3}");
  EXPECT_NE(out.str().find("Extracting file: /__FULL__/app-service.js.map\n"), std::string::npos);
  EXPECT_EQ(ModeOf(tmp / "pkg_tmp/__FULL__") & 07777, 0755u);
}

TEST_F(ZipExtract, HostileEntriesAreSkippedWithTheirReasonsAndNothingLandsOutside) {
  struct Case {
    const char* label;
    std::vector<FixtureEntry> entries;
    std::vector<std::pair<const char*, const char*>> skipped;  // name, reason ("<tmp>" inside)
    std::vector<const char*> inside;  // files expected below the extraction directory
  } cases[] = {
      {"dot-dot",
       {{"ok.txt", "1"}, {"../evil.txt", "x"}},
       {{"../evil.txt", "<tmp>/evil.txt: Illegal file path"}},
       {"ok.txt"}},
      {"dot-dot inside a path",
       {{"a/../../evil.txt", "x"}},
       {{"a/../../evil.txt", "<tmp>/evil.txt: Illegal file path"}},
       {}},
      {"rooted dot-dot",
       {{"/../evil.txt", "x"}},
       {{"/../evil.txt", "<tmp>/evil.txt: Illegal file path"}},
       {}},
      {"absolute", {{"/etc/evil.txt", "x"}}, {}, {"etc/evil.txt"}},
      {"backslash",
       {{"..\\evil.txt", "x"}, {"a\\..\\..\\b.txt", "y"}},
       {},
       {"..\\evil.txt", "a\\..\\..\\b.txt"}},
      {"symbolic link then a file through it",
       {{"link", "../outside", 0120777}, {"link/pwned.txt", "x"}},
       {{"link", "<tmp>/dest/link: symbolic links are not extracted"}},
       {"link/pwned.txt"}},
      {"a file then a file below it",
       {{"clash", "f"}, {"clash/x.txt", "x"}, {"after.txt", "a"}},
       {{"clash/x.txt", "mkdir <tmp>/dest/clash: not a directory"}},
       {"clash", "after.txt"}},
      {"a name too long", {{std::string(300, 'n').c_str(), "x"}, {"ok.txt", "1"}}, {}, {"ok.txt"}},
      // macOS's own archiver stores Unix modes too: its link entries are links.
      {"symbolic link made on macOS",
       {{"link", "../outside", 0120777, ZIP_OPSYS_OS_X}, {"link/pwned.txt", "x"}},
       {{"link", "<tmp>/dest/link: symbolic links are not extracted"}},
       {"link/pwned.txt"}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    std::filesystem::create_directory(tmp / "outside");
    MakeZip(tmp / "x.zip", c.entries);
    const std::string dest = tmp / "dest";
    const auto before = PathsOutside(tmp.path(), dest);
    std::ostringstream out;
    auto r = ExtractZip(tmp / "x.zip", dest, out);
    ASSERT_TRUE(r.has_value()) << c.label << ": " << r.error().message();
    std::vector<std::pair<std::string, std::string>> got;
    for (const SkippedEntry& s : r->skipped) got.emplace_back(s.name, s.reason.message());
    if (std::string(c.label) == "a name too long") {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_NE(got[0].second.find(": file name too long"), std::string::npos) << got[0].second;
    } else {
      std::vector<std::pair<std::string, std::string>> want;
      for (auto [name, reason] : c.skipped) {
        std::string text = reason;
        text.replace(text.find("<tmp>"), 5, tmp.path());
        want.emplace_back(
            name, util::CleanPath(text.substr(0, text.find(':'))) + text.substr(text.find(':')));
      }
      EXPECT_EQ(got, want) << c.label;
    }
    EXPECT_EQ(r->extracted, c.inside.size()) << c.label;
    EXPECT_NE(out.str().find("finished!"), std::string::npos) << c.label;
    EXPECT_EQ(PathsOutside(tmp.path(), dest), before) << c.label;
    for (const char* rel : c.inside) {
      EXPECT_TRUE(
          std::filesystem::is_regular_file(std::filesystem::symlink_status(dest + "/" + rel)))
          << c.label << ": " << rel;
    }
  }
}

// Runs `fn` with `dir` as the working directory.
template <class Fn>
void InDirectory(const std::string& dir, Fn fn) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  fn();
  std::filesystem::current_path(old);
}

TEST_F(ZipExtract, DestinationsThatNameTheWorkingDirectory) {
  for (const char* dest : {".", "", "out/..", "./"}) {
    // The working directory is a folder of this test's own, so that the check for a file
    // written beside it never looks at a place other runs share.
    TempDir tmp;
    const std::string work = tmp / "work";
    std::filesystem::create_directories(work + "/out");
    MakeZip(work + "/w.zip", {{"a/b.txt", "b"}, {"c.txt", "c"}});
    MakeZip(work + "/evil.zip", {{"../evil.txt", "x"}});
    InDirectory(work, [&] {
      std::ostringstream out;
      auto r = ExtractZip("w.zip", dest, out);
      ASSERT_TRUE(r.has_value()) << "dest '" << dest << "': " << r.error().message();
      EXPECT_EQ(ReadFile("a/b.txt"), "b") << dest;
      EXPECT_EQ(ReadFile("c.txt"), "c") << dest;
      auto refused = ExtractZip("evil.zip", dest, out);
      ASSERT_TRUE(refused.has_value()) << dest;
      ASSERT_EQ(refused->skipped.size(), 1u) << dest;
      EXPECT_EQ(refused->skipped[0].reason.message(), "../evil.txt: Illegal file path") << dest;
    });
    EXPECT_FALSE(std::filesystem::exists(tmp / "evil.txt")) << dest;
  }
}

TEST_F(ZipExtract, SomethingInTheWaySkipsTheEntry) {
  struct Case {
    const char* label;
    std::vector<FixtureEntry> entries;
    const char* want;  // the error, with "<dest>" for the extraction directory
  } cases[] = {
      {"a file where a directory entry goes",
       {{"blocker/", "", 040755}},
       "mkdir <dest>/blocker: not a directory"},
      {"a file where a parent goes",
       {{"blocker/x.txt", "x"}},
       "mkdir <dest>/blocker: not a directory"},
      {"a link where a file goes",
       {{"link.txt", "x"}},
       "open <dest>/link.txt: too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const std::string dest = tmp / "dest";
    WriteFile(dest + "/blocker", "in the way");
    WriteFile(tmp / "target.txt", "untouched");
    std::filesystem::create_symlink(tmp / "target.txt", dest + "/link.txt");
    MakeZip(tmp / "x.zip", c.entries);
    std::ostringstream out;
    auto r = ExtractZip(tmp / "x.zip", dest, out);
    ASSERT_TRUE(r.has_value()) << c.label;
    std::string want = c.want;
    want.replace(want.find("<dest>"), 6, dest);
    ASSERT_EQ(r->skipped.size(), 1u) << c.label;
    EXPECT_EQ(r->skipped[0].reason.message(), want) << c.label;
    EXPECT_EQ(out.str().find("Extracting file:"), std::string::npos) << c.label;
    EXPECT_EQ(ReadFile(tmp / "target.txt"), "untouched") << c.label;
  }
}

TEST_F(ZipExtract, DirectoryWithoutWritePermissionSkipsTheEntry) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind the superuser";
  TempDir tmp;
  std::filesystem::create_directory(tmp / "dest");
  ::chmod((tmp / "dest").c_str(), 0555);
  MakeZip(tmp / "x.zip", {{"sub/", "", 040755}});
  std::ostringstream out;
  auto r = ExtractZip(tmp / "x.zip", tmp / "dest", out);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->skipped.size(), 1u);
  EXPECT_EQ(r->skipped[0].reason.message(), "mkdir " + (tmp / "dest/sub") + ": permission denied");
  EXPECT_EQ(out.str().find("Extracting file:"), std::string::npos);
}

TEST_F(ZipExtract, PermissionBitsKeepTreeUsable) {
  TempDir tmp;
  MakeZip(tmp / "p.zip", {
                             {"locked/", "", 040644},  // no search permission
                             {"locked/inner.txt", "i", 0100644},
                             {"deep/er/file.txt", "f", 0100400},  // parents not in the archive
                             {"ro/", "", 040555},
                             {"ro/f", "r", 0100444},
                             {"suid", "s", 0104755},
                         });
  std::ostringstream out;
  auto r = ExtractZip(tmp / "p.zip", tmp / "p_tmp", out);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  struct Want {
    const char* rel;
    mode_t mode;
  } wants[] = {
      {"locked", 0744},
      {"locked/inner.txt", 0644},
      {"deep", 0755},
      {"deep/er", 0755},
      {"deep/er/file.txt", 0600},
      {"ro", 0755},
      {"ro/f", 0644},
      {"suid", 0755},
  };
  for (const auto& w : wants) {
    EXPECT_EQ(ModeOf(tmp / ("p_tmp/" + std::string(w.rel))) & 07777, w.mode) << w.rel;
  }
  EXPECT_EQ(ReadFile(tmp / "p_tmp/locked/inner.txt"), "i");
  // Extracting again over the same tree works (files are replaced) and the tree can be removed.
  ASSERT_TRUE(ExtractZip(tmp / "p.zip", tmp / "p_tmp", out).has_value());
  EXPECT_TRUE(RemoveDirIfExists(tmp / "p_tmp").has_value());
  EXPECT_FALSE(std::filesystem::exists(tmp / "p_tmp"));
}

TEST_F(ZipExtract, ExistingDirectoryIsReusedAndSameNamesReplaced) {
  TempDir tmp;
  WriteFile(tmp / "d_tmp/keep.txt", "kept");
  WriteFile(tmp / "d_tmp/same.txt", "old and longer");
  MakeZip(tmp / "d.zip", {{"same.txt", "new"}});
  std::ostringstream out;
  ASSERT_TRUE(ExtractZip(tmp / "d.zip", tmp / "d_tmp", out).has_value());
  EXPECT_EQ(ReadFile(tmp / "d_tmp/same.txt"), "new");
  EXPECT_EQ(ReadFile(tmp / "d_tmp/keep.txt"), "kept");
}

TEST_F(ZipExtract, BrokenArchivesFail) {
  TempDir tmp;
  WriteFile(tmp / "not.zip", "this is not a zip archive at all");
  std::ostringstream out;
  auto r = ExtractZip(tmp / "not.zip", tmp / "not_tmp", out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(out.str(), "Extraction of " + (tmp / "not.zip") + " started!\n");

  auto missing = ExtractZip(tmp / "missing.zip", tmp / "m_tmp", out);
  EXPECT_FALSE(missing.has_value());

  // Damaged data is caught by the checksum rather than written out as if it were fine.
  WriteFile(tmp / "src/data.txt", "HELLO-CHECKSUM");
  ASSERT_TRUE(CreateZip(tmp / "src", tmp / "bad.zip").has_value());
  std::string bytes = ReadFile(tmp / "bad.zip");
  const size_t at = bytes.find("HELLO-CHECKSUM");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'J';
  WriteFile(tmp / "bad.zip", bytes);
  std::ostringstream out2;
  auto bad = ExtractZip(tmp / "bad.zip", tmp / "bad_tmp", out2);
  ASSERT_TRUE(bad.has_value());
  ASSERT_EQ(bad->skipped.size(), 1u);
  EXPECT_EQ(bad->skipped[0].reason.message(), "zip: CRC error");
  EXPECT_EQ(out2.str().find("Extracting file: data.txt"), std::string::npos) << out2.str();
  EXPECT_FALSE(std::filesystem::exists(tmp / "bad_tmp/data.txt"));
}

TEST_F(ZipExtract, LimitsRefuseTheArchive) {
  TempDir tmp;
  const std::string big(4096, 'z');
  MakeZip(tmp / "z.zip", {{"a.txt", big}, {"b.txt", big}});
  struct Case {
    const char* label;
    ZipLimits limits;
    const char* error;  // null: extracted
  } cases[] = {
      {"bytes, from the declared sizes", {8191, 10}, "more than 8191 bytes to extract"},
      {"entries", {1 << 20, 1}, "more than 1 entries"},
      {"exactly at the limits", {8192, 2}, nullptr},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    const std::string dest = tmp / "dest";
    auto r = ExtractZip(tmp / "z.zip", dest, out, c.limits);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.has_value()) << c.label << ": " << r.error().message();
      EXPECT_EQ(r->bytes, 8192u);
    } else {
      ASSERT_FALSE(r.has_value()) << c.label;
      EXPECT_EQ(r.error().message(), c.error) << c.label;
      EXPECT_NE(r.error().As<ZipLimitReached>(), nullptr) << c.label;
      EXPECT_FALSE(std::filesystem::exists(dest + "/a.txt")) << c.label;
    }
    std::filesystem::remove_all(dest);
  }
}

// Entries that declare 10 bytes each and hold 4096: the bytes written are counted against
// the limit as they come, together with those of the entries before, whatever was declared.
TEST_F(ZipExtract, EntriesThatUnderstateTheirSizeStillMeetTheLimit) {
  TempDir tmp;
  const std::string big(4096, 'z');
  MakeZip(tmp / "lie.zip", {{"a.txt", big}, {"b.txt", big}});
  std::string bytes = ReadFile(tmp / "lie.zip");
  auto understate = [&bytes](std::string_view signature, size_t size_at) {
    for (size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4)) {
      bytes.replace(at + size_at, 4, std::string("\x0a\0\0\0", 4));
    }
  };
  understate(std::string_view("PK\x03\x04", 4), 22);  // local headers
  understate(std::string_view("PK\x01\x02", 4), 24);  // central directory
  WriteFile(tmp / "lie.zip", bytes);
  std::ostringstream out;
  auto r = ExtractZip(tmp / "lie.zip", tmp / "dest", out, ZipLimits{5000, 10});
  ASSERT_FALSE(r.has_value()) << "extracted " << r->bytes << " bytes";
  EXPECT_EQ(r.error().message(), "more than 5000 bytes to extract");
  EXPECT_NE(r.error().As<ZipLimitReached>(), nullptr);
}

}  // namespace
}  // namespace quelora::util
