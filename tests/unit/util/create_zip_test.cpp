#include "support/create_zip.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "util/file.hpp"
#include "util/file_crc.hpp"
#include "util/zip_writer.hpp"
#include "util_test_support.hpp"

namespace quelora::util {
namespace {

using testing::DescribeZip;
using testing::TempDir;
using testing::WriteFile;
using testsupport::CreateZip;
using testsupport::CreateZipWithOptions;

// 2023-11-14T22:13:20Z: the MS-DOS fields must show this UTC time whatever the local zone.
constexpr int64_t kMtime = 1700000000;
constexpr const char* kDos = "dos=2023-11-14T22:13:20";

void SetMtime(const std::string& path, int64_t t = kMtime) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The describe output for one entry, field by field, as our writer must produce it.
std::string FileLine(const std::string& name, const std::string& mode, int size,
                     const std::string& crc, const std::string& flags, const std::string& data,
                     const std::string& msdos = "0x00") {
  return name + " method=0 flags=" + flags + " version=20 system=3 mode=" + mode +
         " msdos=" + msdos + " size=" + std::to_string(size) + " crc=" + crc + " " + kDos +
         " extras=5455 mtime=" + std::to_string(kMtime) + " local=ok dd=ok32 data=" + data;
}
std::string DirLine(const std::string& name, const std::string& mode) {
  return name + " method=0 flags=0x0000 version=20 system=3 mode=" + mode +
         " msdos=0x10 size=0 crc=00000000 " + kDos +
         " extras=5455 mtime=" + std::to_string(kMtime) + " local=ok dd=none data=";
}

TEST(CreateZip, EntriesOrderAndHeadersReadBackByZipfile) {
  TempDir tmp;
  const std::string src = tmp / "src";
  // Directory "a" must come before "a-b" and "a.txt" (per-directory order of names), and
  // its contents right after its own entry.
  WriteFile(src + "/a/c.txt", "c");
  WriteFile(src + "/a-b", "ab");
  WriteFile(src + "/a.txt", "");
  WriteFile(src + "/b.sh", "#!/bin/sh\n");
  WriteFile(src + "/r.txt", "ro");
  WriteFile(src + "/\xc3\xbc.map", "{}");  // "ü.map"
  std::filesystem::create_directory(src + "/empty");
  for (const char* p : {"/a/c.txt", "/a-b", "/a.txt", "/\xc3\xbc.map"})
    ::chmod((src + p).c_str(), 0644);
  ::chmod((src + "/b.sh").c_str(), 0755);
  ::chmod((src + "/r.txt").c_str(), 0444);
  ::chmod((src + "/empty").c_str(), 0750);
  ::chmod((src + "/a").c_str(), 0755);
  for (const char* p :
       {"/a/c.txt", "/a-b", "/a.txt", "/b.sh", "/r.txt", "/\xc3\xbc.map", "/empty", "/a"}) {
    SetMtime(src + p);
  }

  const std::string zip = tmp / "out.zip";
  // A zone far from UTC, so a local-time MS-DOS stamp would show.
  const char* oldTz = std::getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  auto r = CreateZip(src, zip);
  if (oldTz)
    ::setenv("TZ", savedTz.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  ASSERT_TRUE(r.has_value()) << r.error().message();

  auto described = DescribeZip(zip);
  ASSERT_EQ(described.status, 0) << described.output;
  const std::vector<std::string> want = {
      "entries=8",
      "testzip=None",
      DirLine("a/", "0o40755"),
      FileLine("a/c.txt", "0o100644", 1, "06b9df6f", "0x0008", "63"),
      FileLine("a-b", "0o100644", 2, "9e83486d", "0x0008", "6162"),
      FileLine("a.txt", "0o100644", 0, "00000000", "0x0008", ""),
      FileLine("b.sh", "0o100755", 10, "04fb9d1d", "0x0008", "23212f62696e2f73680a"),
      DirLine("empty/", "0o40750"),
      FileLine("r.txt", "0o100444", 2, "81dd7542", "0x0008", "726f", "0x01"),
      FileLine("\xc3\xbc.map", "0o100644", 2, "a3a6bf43", "0x0808", "7b7d"),
  };
  EXPECT_EQ(Lines(described.output), want) << described.output;

  // A second reader (Info-ZIP) agrees that every entry is intact.
  auto tested = testing::RunCommand("unzip -tq " + testing::Quote(zip));
  EXPECT_EQ(tested.status, 0) << tested.output;
}

// An entry whose checksum the caller already has, written in runs (small ones and ones larger
// than the writer's buffer), holds the bytes reading the file gives; the checksum given is the
// one the archive carries, so the bytes were not read again.
TEST(ZipWriter, KnownChecksumsGiveTheBytesOfReading) {
  TempDir tmp;
  std::string big;
  for (int64_t i = 0; i < 300000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  const std::string file = tmp / "big.sym";
  WriteFile(file, big);
  SetMtime(file);
  const Result<platform::FileInfo> st = platform::Stat(file);
  ASSERT_TRUE(st.has_value());
  auto archive = [&](const std::string& name, const std::function<Result<void>(ZipWriter&)>& fn) {
    const std::string zip = tmp / name;
    auto out = platform::File::Create(zip, platform::CreateMode::Truncate, 0644);
    EXPECT_TRUE(out.has_value());
    {
      ZipWriter zw(*out);
      auto r = fn(zw);
      EXPECT_TRUE(r.has_value()) << r.error().message();
      EXPECT_TRUE(zw.Finish().has_value());
    }
    EXPECT_TRUE(out->Close().has_value());
    return testing::ReadFile(zip);
  };
  const EntryName big_sym("big.sym");
  auto in_runs = [&](ZipWriter& zw, std::optional<uint32_t> crc) -> Result<void> {
    if (auto b = zw.BeginSizedFile(big_sym, st->permissions, kMtime, big.size()); !b) return b;
    for (size_t at = 0, n = 1; at < big.size(); at += n, n *= 3) {
      const std::string_view run = std::string_view(big).substr(at, n);
      if (auto w = zw.WriteKnown(run, crc ? *crc : Crc32(0, run)); !w) return w;
      crc.reset();
    }
    return {};
  };
  const std::string read =
      archive("read.zip", [&](ZipWriter& zw) { return zw.AddFile(big_sym, file, *st); });
  EXPECT_EQ(archive("runs.zip", [&](ZipWriter& zw) { return in_runs(zw, std::nullopt); }), read);
  auto tested = testing::RunCommand("unzip -tq " + testing::Quote(tmp / "runs.zip"));
  EXPECT_EQ(tested.status, 0) << tested.output;
  // The first run (one byte) with a made-up checksum: the archive carries what it was given.
  const std::string trusted =
      archive("trusted.zip", [&](ZipWriter& zw) { return in_runs(zw, 0x12345678); });
  EXPECT_NE(trusted, read);
  EXPECT_EQ(trusted.size(), read.size());
}

// An entry announced with its size must get exactly that many bytes: one ended short or long
// (by the next entry or by Finish) fails the archive, and every later call says so.
TEST(ZipWriter, SizedEntriesMustGetTheirSize) {
  TempDir tmp;
  struct Case {
    const char* what;
    size_t written;
    bool next_entry;  // ended by the next entry rather than by Finish
  } cases[] = {{"whole", 10, true},
               {"short, then another entry", 4, true},
               {"short, then the end", 4, false},
               {"long", 11, false}};
  for (const Case& c : cases) {
    const std::string zip = tmp / "sized.zip";
    auto out = platform::File::Create(zip, platform::CreateMode::Truncate, 0644);
    ASSERT_TRUE(out.has_value());
    ZipWriter zw(*out);
    ASSERT_TRUE(zw.BeginSizedFile(EntryName("a.symbol"), 0644, kMtime, 10).has_value()) << c.what;
    const std::string bytes(c.written, 'x');
    ASSERT_TRUE(zw.WriteKnown(bytes, Crc32(0, bytes)).has_value()) << c.what;
    Result<void> ended =
        c.next_entry ? zw.BeginFile(EntryName("b"), 0644, kMtime, 0) : Result<void>();
    Result<void> finished = zw.Finish();
    if (c.written == 10) {
      EXPECT_TRUE(ended.has_value() && finished.has_value()) << c.what;
      continue;
    }
    const std::string want =
        "zip: entry a.symbol is " + std::to_string(c.written) + " bytes, 10 announced";
    ASSERT_FALSE(finished.has_value()) << c.what;
    EXPECT_EQ(finished.error().message(), want) << c.what;
    if (c.next_entry) {
      ASSERT_FALSE(ended.has_value()) << c.what;
      EXPECT_EQ(ended.error().message(), want) << c.what;
    }
  }
}

TEST(CreateZip, SourcesWithoutEntries) {
  TempDir tmp;
  std::filesystem::create_directory(tmp / "empty");
  WriteFile(tmp / "plain.txt", "not a directory");
  std::filesystem::create_directory_symlink(tmp / "empty", tmp / "link");
  // The root is examined without following links, so a link to a directory packs nothing.
  for (const std::string& src : {tmp / "empty", tmp / "plain.txt", tmp / "link"}) {
    const std::string zip = tmp / "out.zip";
    ::testing::internal::CaptureStderr();
    auto r = CreateZip(src, zip);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << src;
    EXPECT_TRUE(r.has_value()) << src;
    auto d = DescribeZip(zip);
    EXPECT_EQ(d.output, "entries=0\ntestzip=None\n") << src;
  }
}

TEST(CreateZip, MissingSourceReturnsAndStillFinishes) {
  TempDir tmp;
  const std::string zip = tmp / "out.zip";
  ::testing::internal::CaptureStderr();
  auto r = CreateZip(tmp / "missing", zip);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.has_value());
  const std::string err = "lstat " + (tmp / "missing") + ": no such file or directory";
  EXPECT_EQ(r.error().message(), err);
  EXPECT_EQ(log, "");  // the caller words the failure for its log
  EXPECT_EQ(DescribeZip(zip).output, "entries=0\ntestzip=None\n");
}

TEST(CreateZip, WalkErrorKeepsEarlierEntriesAndTheFailedOneEmpty) {
  TempDir tmp;
  const std::string src = tmp / "src";
  WriteFile(src + "/a.txt", "a");
  WriteFile(src + "/c.txt", "c");
  // Examined fine but cannot be opened: the entry is written, then the walk stops.
  std::filesystem::create_symlink(tmp / "gone", src + "/b-dangling");
  const std::string zip = tmp / "out.zip";
  ::testing::internal::CaptureStderr();
  auto r = CreateZip(src, zip);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "open " + src + "/b-dangling: no such file or directory");
  EXPECT_EQ(log, "");
  auto d = DescribeZip(zip);
  ASSERT_EQ(d.status, 0) << d.output;
  const auto lines = Lines(d.output);
  ASSERT_EQ(lines.size(), 4u) << d.output;
  EXPECT_EQ(lines[0], "entries=2");
  EXPECT_EQ(lines[2].rfind("a.txt ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("b-dangling ", 0), 0u);
  EXPECT_NE(lines[3].find(" size=0 "), std::string::npos);
  EXPECT_NE(lines[3].find(" dd=ok32 "), std::string::npos);
}

TEST(CreateZip, UnwritableArchiveFailsWithoutLogLine) {
  TempDir tmp;
  WriteFile(tmp / "src/a", "a");
  ::testing::internal::CaptureStderr();
  auto r = CreateZip(tmp / "src", tmp / "no-dir/out.zip");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "open " + (tmp / "no-dir/out.zip") + ": no such file or directory");
}

TEST(CreateZip, ArchiveInsideSourceIsNotPacked) {
  TempDir tmp;
  WriteFile(tmp / "a.txt", "a");
  WriteFile(tmp / "z.zip", "stale content is truncated");
  ASSERT_TRUE(CreateZip(tmp.path(), tmp / "z.zip").has_value());
  auto d = DescribeZip(tmp / "z.zip");
  EXPECT_EQ(Lines(d.output).size(), 3u) << d.output;
  EXPECT_NE(d.output.find("\na.txt "), std::string::npos) << d.output;
}

// Little-endian fields of an archive's bytes.
uint64_t Le(const std::string& bytes, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

// Checks the archive's end records against `count` entries: with `zip64`, the ZIP64 end
// record and its locator hold the real count, size and offset of the central directory and
// the classic end record holds 0xFFFF and 0xFFFFFFFF; without, the classic record holds them.
void ExpectEndRecords(const std::string& bytes, uint64_t count, bool zip64) {
  ASSERT_GE(bytes.size(), 22u);
  const size_t end = bytes.size() - 22;  // no archive comment
  EXPECT_EQ(Le(bytes, end, 4), 0x06054b50u);
  EXPECT_EQ(Le(bytes, end + 20, 2), 0u);
  uint64_t entries = Le(bytes, end + 10, 2), cdSize = Le(bytes, end + 12, 4),
           cdOffset = Le(bytes, end + 16, 4);
  EXPECT_EQ(Le(bytes, end + 8, 2), entries);  // entries on this disk
  size_t cdEnd = end;
  if (zip64) {
    EXPECT_EQ(entries, 0xFFFFu);
    EXPECT_EQ(cdSize, 0xFFFFFFFFu);
    EXPECT_EQ(cdOffset, 0xFFFFFFFFu);
    ASSERT_GE(end, 20u + 56u);
    const size_t locator = end - 20;
    EXPECT_EQ(Le(bytes, locator, 4), 0x07064b50u);
    EXPECT_EQ(Le(bytes, locator + 4, 4), 0u);   // disk of the ZIP64 end record
    EXPECT_EQ(Le(bytes, locator + 16, 4), 1u);  // number of disks
    const uint64_t record = Le(bytes, locator + 8, 8);
    ASSERT_EQ(record, locator - 56) << "the ZIP64 end record directly precedes its locator";
    EXPECT_EQ(Le(bytes, record, 4), 0x06064b50u);
    EXPECT_EQ(Le(bytes, record + 4, 8), 44u);
    EXPECT_EQ(Le(bytes, record + 24, 8), Le(bytes, record + 32, 8));  // this disk, in all
    entries = Le(bytes, record + 32, 8);
    cdSize = Le(bytes, record + 40, 8);
    cdOffset = Le(bytes, record + 48, 8);
    cdEnd = record;
  }
  EXPECT_EQ(entries, count);
  EXPECT_EQ(cdOffset + cdSize, cdEnd) << "the central directory ends where the end records start";
  // Walking the central directory from its offset meets exactly `count` headers.
  uint64_t seen = 0;
  for (size_t at = cdOffset; at < cdEnd && Le(bytes, at, 4) == 0x02014b50u; ++seen) {
    at += 46 + Le(bytes, at + 28, 2) + Le(bytes, at + 30, 2) + Le(bytes, at + 32, 2);
  }
  EXPECT_EQ(seen, count);
}

// Small buffers exercise every flush path; forced ZIP64 exercises the 64-bit records that
// real archives only need past 4 GiB or 65535 entries.
TEST(CreateZip, BufferSizesAndZip64LayoutReadBack) {
  TempDir tmp;
  std::string big(100 * 1000 + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  WriteFile(tmp / "src/d/big.bin", big);
  WriteFile(tmp / "src/small", "s");
  struct Case {
    size_t buffer;
    bool zip64;
  } cases[] = {{512, false}, {4096, false}, {1 << 20, false}, {512, true}, {1 << 20, true}};
  for (const auto& c : cases) {
    const std::string zip = tmp / "out.zip";
    ZipWriterOptions opts;
    opts.bufferSize = c.buffer;
    opts.forceZip64 = c.zip64;
    ASSERT_TRUE(CreateZipWithOptions(tmp / "src", zip, opts).has_value());
    auto d = DescribeZip(zip, 0);
    ASSERT_EQ(d.status, 0) << d.output;
    const auto lines = Lines(d.output);
    ASSERT_EQ(lines.size(), 5u) << d.output;
    EXPECT_EQ(lines[1], "testzip=None");
    EXPECT_EQ(lines[2].rfind("d/ ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("d/big.bin ", 0), 0u);
    EXPECT_NE(lines[3].find(" size=100007 "), std::string::npos);
    EXPECT_NE(lines[3].find(" local=ok "), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find(c.zip64 ? " version=45 " : " version=20 "), std::string::npos);
    EXPECT_NE(lines[3].find(c.zip64 ? " extras=5455,0001 " : " extras=5455 "), std::string::npos);
    EXPECT_NE(lines[3].find(c.zip64 ? " dd=ok64 " : " dd=ok32 "), std::string::npos);
    EXPECT_EQ(lines[4].rfind("small ", 0), 0u);
    ExpectEndRecords(testing::ReadFile(zip), 3, c.zip64);
    auto tested = testing::RunCommand("unzip -tq " + testing::Quote(zip));
    EXPECT_EQ(tested.status, 0) << tested.output;
  }
}

TEST(ZipWriter, MoreThan65535EntriesUseZip64End) {
  TempDir tmp;
  const std::string zip = tmp / "many.zip";
  auto out = platform::File::Create(zip, platform::CreateMode::Truncate, 0644);
  ASSERT_TRUE(out.has_value());
  {
    ZipWriter zw(*out);
    for (int i = 0; i < 66000; ++i) {
      ASSERT_TRUE(zw.BeginFile(EntryName("f" + std::to_string(i)), 0644, kMtime, 1).has_value());
      ASSERT_TRUE(zw.Write("x", 1).has_value());
    }
    ASSERT_TRUE(zw.Finish().has_value());
  }
  ASSERT_TRUE(out->Close().has_value());
  auto check = testing::RunCommand(
      "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
      "n = z.infolist(); print(len(n), n[-1].filename, z.read(n[-1]), z.testzip())' " +
      testing::Quote(zip));
  EXPECT_EQ(check.output, "66000 f65999 b'x' None\n");
  ExpectEndRecords(testing::ReadFile(zip), 66000, true);
}

TEST(ZipWriter, NonUtf8NameIsNotFlagged) {
  TempDir tmp;
  const std::string zip = tmp / "n.zip";
  auto out = platform::File::Create(zip, platform::CreateMode::Truncate, 0644);
  ASSERT_TRUE(out.has_value());
  {
    ZipWriter zw(*out);
    ASSERT_TRUE(zw.BeginFile(EntryName("latin1-\xe9"), 0644, kMtime, 0).has_value());
    ASSERT_TRUE(zw.BeginFile(EntryName("utf8-\xc3\xa9"), 0644, kMtime, 0).has_value());
    ASSERT_TRUE(zw.Finish().has_value());
  }
  ASSERT_TRUE(out->Close().has_value());
  auto d = DescribeZip(zip);
  const auto lines = Lines(d.output);
  ASSERT_EQ(lines.size(), 4u) << d.output;
  EXPECT_NE(lines[2].find(" flags=0x0008 "), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find(" flags=0x0808 "), std::string::npos) << lines[3];
}

}  // namespace
}  // namespace quelora::util
