// The conversions put off until the bundle is packed: the bundle must be the one converting
// first and packing after would make, whichever objects the archive converts itself and which
// its helpers convert into files.
#include "harmony/deferred_symbols.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "harmony/conversion_limiter.hpp"
#include "test_support.hpp"
#include "util/file.hpp"

namespace quelora::harmony {
namespace {

using namespace testing;

// Every entry as Python's zipfile reads it (its data by size and checksum), less the times
// (the entries of two runs are written at different moments).
std::string describeWithoutTimes(const std::string& zip) {
  const std::string cmd =
      std::string(QUELORA_PYTHON) + " " +
      shellQuote(std::string(QUELORA_SOURCE_DIR) + "/tests/unit/util/zip_describe.py") + " " +
      shellQuote(zip) + " 0";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << cmd;
  }
  return std::regex_replace(out, std::regex(" dos=\\S+ \\S+| mtime=\\d+"), "");
}

// A plain directory with source maps, a name cache and shared objects in all three
// architecture folders, some of them not ELF files at all.
std::string makeTree(const std::string& root, bool withBad) {
  WriteFile(root + "/a/app.sourcemap.map", "{\"version\":3}");
  WriteFile(root + "/x/NameCache.json", "{}");
  const char* objects[][2] = {{"arm64-v8a/libmain.so", "aarch64-dwarf5-gz.so"},
                              {"arm64-v8a/libz.so", "x86_64-dwarf5.so"},
                              {"armeabi-v7a/libmain.so", "armv7-dwarf4.so"},
                              {"armeabi-v7a/libold.so", "armv7-dwarf5-gz.so"},
                              {"x86_64/libmain.so", "x86_64-dwarf4-gz.so"},
                              {"x86_64/libnodebug.so", "x86_64-nodebug.so"}};
  for (const auto& [at, fixture] : objects) {
    fs::create_directories(fs::path(root + "/" + at).parent_path());
    fs::copy_file(elfFixture(fixture), root + "/" + at);
  }
  if (withBad) {
    WriteFile(root + "/arm64-v8a/libbad.so", "not an ELF file");
    WriteFile(root + "/x86_64/libcut.so",
              "\x7f"
              "ELF");
  }
  return root;
}

UploadOption plainOptions(const std::string& out) {
  UploadOption o = allKinds(out);
  o.Modules = std::vector<std::string>{"m"};
  o.Packages = std::vector<std::string>{"p"};
  return o;
}

// What converting during the collection and packing after gives.
std::string convertFirst(const std::string& plain, const std::string& out, const std::string& zip) {
  UploadOption o = plainOptions(out);
  captureLog([&] { EXPECT_TRUE(Process({plain}, o)); });
  EXPECT_TRUE(util::CreateZip(out, zip).has_value());
  return describeWithoutTimes(zip);
}

TEST(DeferredSymbols, SameBundleAsConvertingFirst) {
  REQUIRE_ELF_FIXTURES();
  TempDir tmp;
  const std::string plain = makeTree(tmp / "plain", false);
  const std::string want = convertFirst(plain, tmp / "first", tmp / "first.zip");
  ASSERT_NE(want.find("hSymbol/m&p&x86_64&libmain.symbol "), std::string::npos) << want;

  // One slot: the archive and one helper take turns; three: the helpers outnumber it.
  for (unsigned slots : {1u, 3u}) {
    SCOPED_TRACE("slots " + std::to_string(slots));
    const std::string out = tmp / ("deferred" + std::to_string(slots));
    const std::string zip = out + ".zip";
    ConversionLimiter limiter(slots);
    DeferredSymbols deferred(limiter);
    UploadOption o = plainOptions(out);
    auto log = captureLog([&] {
      ASSERT_TRUE(deferred.Collect({plain}, o));
      // Collected, not converted yet: an empty file holds each symbol file's place.
      EXPECT_EQ(fs::file_size(out + "/hSymbol/m&p&arm64-v8a&libmain.symbol"), 0u);
      auto packed = deferred.Pack(out, zip);
      EXPECT_TRUE(packed) << packed.error().message();
    });
    EXPECT_EQ(linesStarting(log, "INF 8 files collected").size(), 1u);
    EXPECT_EQ(describeWithoutTimes(zip), want);
    EXPECT_LE(limiter.peak(), slots);
  }
}

// An object that cannot be read is logged and left out, whether the archive or a helper met
// it; when nothing at all is left, the packing fails.
TEST(DeferredSymbols, UnreadableObjectsAreLeftOut) {
  REQUIRE_ELF_FIXTURES();
  TempDir tmp;
  const std::string plain = makeTree(tmp / "plain", false);
  const std::string want = convertFirst(plain, tmp / "first", tmp / "first.zip");
  WriteFile(plain + "/arm64-v8a/libbad.so", "not an ELF file");
  WriteFile(plain + "/x86_64/libcut.so",
            "\x7f"
            "ELF");

  ConversionLimiter limiter(2);
  DeferredSymbols deferred(limiter);
  UploadOption o = plainOptions(tmp / "deferred");
  auto log = captureLog([&] {
    ASSERT_TRUE(deferred.Collect({plain}, o));
    EXPECT_TRUE(deferred.Pack(tmp / "deferred", tmp / "deferred.zip"));
  });
  for (const char* so : {"/arm64-v8a/libbad.so", "/x86_64/libcut.so"}) {
    EXPECT_EQ(linesStarting(log, "ERR read elf file error, filePath: " + plain + so).size(), 1u)
        << so;
  }
  EXPECT_EQ(describeWithoutTimes(tmp / "deferred.zip"), want);

  TempDir bad;
  WriteFile(bad / "plain/arm64-v8a/liba.so", "not an ELF file");
  WriteFile(bad / "plain/arm64-v8a/libb.so", "nor this");
  WriteFile(bad / "plain/x86_64/libc.so", "nor this");
  DeferredSymbols none(limiter);
  UploadOption onlySymbols = plainOptions(bad / "out");
  onlySymbols.SourceMap = onlySymbols.NameCache = false;
  captureLog([&] {
    ASSERT_TRUE(none.Collect({bad / "plain"}, onlySymbols));
    auto packed = none.Pack(bad / "out", bad / "out.zip");
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error().message(), "no files to collect");
  });
}

}  // namespace
}  // namespace quelora::harmony
