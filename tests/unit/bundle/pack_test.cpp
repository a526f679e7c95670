// The bundle with its shared objects converted while it is written: it must be the one
// converting first and packing after makes, whichever objects the archive converts itself and
// which the pool's tasks convert into files.
#include "bundle/pack.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "unit/harmony/test_support.hpp"

namespace quelora::bundle {
namespace {

using namespace harmony::testing;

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

// A plain directory with a source map, a name cache and shared objects in all three
// architecture folders.
std::string makeTree(const std::string& root) {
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
  return root;
}

harmony::UploadOption plainOptions(const std::string& out) {
  harmony::UploadOption o = allKinds(out);
  o.Modules = std::vector<std::string>{"m"};
  o.Packages = std::vector<std::string>{"p"};
  return o;
}

// What converting during the collection and packing after gives.
std::string convertFirst(const std::string& plain, const std::string& out, const std::string& zip) {
  captureLog(
      [&] { EXPECT_TRUE(testsupport::ReferenceBundle({plain}, plainOptions(out), out, zip)); });
  return describeWithoutTimes(zip);
}

// Collects `plain` into `out` and packs it at `zip`, as the upload does.
Result<void> collectAndPack(const std::string& plain, const harmony::UploadOption& o,
                            const std::string& zip, std::vector<std::string>* log = nullptr,
                            PackReport* report = nullptr) {
  Result<void> packed;
  PackReport own;
  auto lines = captureLog([&] {
    auto collected = testsupport::CollectInto({plain}, o, o.Output);
    ASSERT_TRUE(collected);
    auto entries = ListEntries(o.Output, harmony::SelectedKinds(o), collected->Copies,
                               collected->SharedObjects);
    ASSERT_TRUE(entries);
    packed = PackBundle(*entries, 0, zip, nullptr, report != nullptr ? *report : own);
  });
  if (log != nullptr) *log = lines;
  return packed;
}

TEST(PackBundle, SameBundleAsConvertingFirst) {
  REQUIRE_ELF_FIXTURES();
  TempDir tmp;
  const std::string plain = makeTree(tmp / "plain");
  const std::string want = convertFirst(plain, tmp / "first", tmp / "first.zip");
  ASSERT_NE(want.find("hSymbol/m&p&x86_64&libmain.symbol "), std::string::npos) << want;
  // Several runs: which objects the pool's tasks take before the archive reaches them varies.
  for (int run = 0; run < 3; ++run) {
    const std::string out = tmp / ("packed" + std::to_string(run));
    std::vector<std::string> log;
    auto packed = collectAndPack(plain, plainOptions(out), out + ".zip", &log);
    ASSERT_TRUE(packed) << packed.error().message();
    EXPECT_EQ(linesStarting(log, "INF 8 files collected").size(), 1u);
    EXPECT_EQ(describeWithoutTimes(out + ".zip"), want) << "run " << run;
  }
}

// An object that cannot be read is logged and left out, whether the archive or a task met it;
// when nothing at all is left, the packing fails.
TEST(PackBundle, UnreadableObjectsAreLeftOut) {
  REQUIRE_ELF_FIXTURES();
  TempDir tmp;
  const std::string plain = makeTree(tmp / "plain");
  const std::string want = convertFirst(plain, tmp / "first", tmp / "first.zip");
  WriteFile(plain + "/arm64-v8a/libbad.so", "not an ELF file");
  WriteFile(plain + "/x86_64/libcut.so",
            "\x7f"
            "ELF");
  std::vector<std::string> log;
  PackReport report;
  EXPECT_TRUE(
      collectAndPack(plain, plainOptions(tmp / "packed"), tmp / "packed.zip", &log, &report));
  // The caller is told which objects are missing from the bundle, in the archive's order.
  EXPECT_EQ(report.LeftOut, (std::vector<std::string>{plain + "/arm64-v8a/libbad.so",
                                                      plain + "/x86_64/libcut.so"}));
  EXPECT_EQ(report.NoLines, 1u);  // libnodebug.so, said apart: it holds nothing to convert
  for (const char* so : {"/arm64-v8a/libbad.so", "/x86_64/libcut.so"}) {
    EXPECT_EQ(linesStarting(log, "ERR read elf file error, filePath: " + plain + so).size(), 1u)
        << so;
  }
  EXPECT_EQ(describeWithoutTimes(tmp / "packed.zip"), want);

  TempDir bad;
  WriteFile(bad / "plain/arm64-v8a/liba.so", "not an ELF file");
  WriteFile(bad / "plain/arm64-v8a/libb.so", "nor this");
  WriteFile(bad / "plain/x86_64/libc.so", "nor this");
  harmony::UploadOption onlySymbols = plainOptions(bad / "out");
  onlySymbols.SourceMap = onlySymbols.NameCache = false;
  auto packed = collectAndPack(bad / "plain", onlySymbols, bad / "out.zip");
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().message(), "no files to collect");
}

}  // namespace
}  // namespace quelora::bundle
