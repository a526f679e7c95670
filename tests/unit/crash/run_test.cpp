// A whole log resolved as a stream: the log written again with the answers under the app's
// frames, the system's frames and the sections without frames (HiLog) untouched, the JSON
// records, lines too long to be frames, line endings, binary input.
#include "crash/run.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/test_files.hpp"

namespace quelora::crash {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

constexpr const char* kSymbolFile =
    "Version: 2.0.0\nSource File: /build/libs/arm64-v8a/libentry.so\nArch: arm64-v8a\n"
    "Format: ELFCLASS64\nSHA-1: cfea9a7aa1faaec116861dc7380311b2\nFile Type: Shared object file\n"
    "1000\t1010\t_Z3addii\t/src/a.cpp:3\tadd(int, int)\n";
constexpr const char* kMaps =
    R"({"entry|entry|1.0.0|src/main/ets/pages/Index.ts": {"version": 3,
        "sources": ["entry/src/main/ets/pages/Index.ets"], "names": [], "mappings": "AAAA;AACA"}})";
constexpr const char* kId = "f493f305cfea9a7aa1faaec116861dc7380311b2";

struct Resolved {
  Result<ResolveOutcome> outcome;
  std::string out, err;
};

Resolved resolve(const std::string& log, const std::string& debug_dir, bool json = false) {
  std::istringstream in(log);
  std::ostringstream out, err;
  ResolveRequest request;
  request.log = "-";
  request.debugInfo = {debug_dir};
  request.json = json;
  Resolved r{ResolveCrashLog(request, in, out, err), "", ""};
  r.out = out.str();
  r.err = err.str();
  return r;
}

class ResolveCrashLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "libs/arm64-v8a/libentry.symbol", kSymbolFile);
    WriteFile(dir_ / "sourceMaps.map", kMaps);
  }
  TempDir dir_;
};

const std::string kLog =
    std::string(
        "Module name:com.example.app\n"
        "Fault thread info:\n"
        "Tid:100, Name:com.example.app\n"
        "#00 pc 00001004 /data/storage/el1/bundle/libs/arm64/libentry.so(") +
    kId +
    ")\n"
    "#01 pc 000c2e50 "
    "/system/lib64/ld-musl-aarch64.so.1(raise+176)(c2a7e0cb6b6d8d4a1f5fe1b7e3d7a6e4)\n"
    "Other thread info:\n"
    "Tid:101, Name:worker\n"
    "  #00 pc 00001008 /data/storage/el1/bundle/libs/arm64/libentry.so(" +
    std::string(40, '0') +
    ")\n"
    "Stacktrace:\n"
    "    at a (entry|entry|1.0.0|src/main/ets/pages/Index.ts:2:3)\n"
    "HiLog:\n"
    "#00 pc 00001004 /data/storage/el1/bundle/libs/arm64/libentry.so\n";

TEST_F(ResolveCrashLogTest, WritesTheLogWithAnswersUnderTheAppsFrames) {
  const Resolved r = resolve(kLog, dir_.path().string());
  ASSERT_TRUE(r.outcome) << r.outcome.error().message();
  const std::string symbol = dir_ / "libs/arm64-v8a/libentry.symbol";
  const std::string want =
      "Module name:com.example.app\n"
      "Fault thread info:\n"
      "Tid:100, Name:com.example.app\n"
      "#00 pc 00001004 /data/storage/el1/bundle/libs/arm64/libentry.so(" +
      std::string(kId) +
      ")\n"
      "    -> add(int, int)+4 at /src/a.cpp:3\n"
      "#01 pc 000c2e50 "
      "/system/lib64/ld-musl-aarch64.so.1(raise+176)(c2a7e0cb6b6d8d4a1f5fe1b7e3d7a6e4)\n"
      "Other thread info:\n"
      "Tid:101, Name:worker\n"
      "  #00 pc 00001008 /data/storage/el1/bundle/libs/arm64/libentry.so(" +
      std::string(40, '0') +
      ")\n"
      "      -> not resolved: libentry.so here has cfea9a7aa1faaec116861dc7380311b2 (" +
      symbol + "), the crash has " + std::string(40, '0') +
      ": not the build that crashed\n"
      "Stacktrace:\n"
      "    at a (entry|entry|1.0.0|src/main/ets/pages/Index.ts:2:3)\n"
      "        -> a at entry/src/main/ets/pages/Index.ets:2:1\n"
      "HiLog:\n"
      "#00 pc 00001004 /data/storage/el1/bundle/libs/arm64/libentry.so\n"
      "2 of 3 app frames resolved\n";
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.outcome->frames, 4u);
  EXPECT_EQ(r.outcome->appFrames, 3u);
  EXPECT_EQ(r.outcome->resolved, 2u);
}

TEST_F(ResolveCrashLogTest, JsonHasOneRecordPerFrameAndTheSummaryGoesToTheLog) {
  const Resolved r = resolve(kLog, dir_.path().string(), true);
  ASSERT_TRUE(r.outcome);
  EXPECT_EQ(r.err, "2 of 3 app frames resolved\n");
  const nlohmann::json records = nlohmann::json::parse(r.out);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], nlohmann::json::parse(R"json({
      "section": "Fault thread info", "thread": "Tid:100, Name:com.example.app", "index": 0,
      "kind": "native", "app": true,
      "input": "#00 pc 00001004 /data/storage/el1/bundle/libs/arm64/libentry.so(f493f305cfea9a7aa1faaec116861dc7380311b2)",
      "function": "add(int, int)", "offset": 4, "file": "/src/a.cpp", "line": 3, "column": null,
      "resolved": true, "reason": null, "note": null})json"));
  EXPECT_EQ(records[1]["app"], false);
  EXPECT_EQ(records[1]["reason"], "a system frame");
  EXPECT_EQ(records[2]["thread"], "Tid:101, Name:worker");
  EXPECT_EQ(records[2]["resolved"], false);
  EXPECT_TRUE(records[2]["reason"].get<std::string>().ends_with(": not the build that crashed"));
  EXPECT_EQ(records[3]["kind"], "arkts");
  EXPECT_EQ(records[3]["section"], "Stacktrace");
  EXPECT_EQ(records[3]["thread"], nullptr);
  EXPECT_EQ(records[3]["index"], 0);
  EXPECT_EQ((std::tuple(records[3]["file"], records[3]["line"], records[3]["column"])),
            std::tuple("entry/src/main/ets/pages/Index.ets", 2, 1));
}

TEST_F(ResolveCrashLogTest, LongLinesLineEndingsAndALastLineWithoutLineFeedPassThrough) {
  const std::string longLine(200 * 1024, 'x');
  const std::string log = "Fault thread info:\r\n" + longLine +
                          "\r\n#00 pc 00001004 /data/storage/el1/bundle/libs/arm64/libentry.so";
  const Resolved r = resolve(log, dir_.path().string());
  ASSERT_TRUE(r.outcome);
  EXPECT_EQ(r.out, "Fault thread info:\n" + longLine +
                       "\r\n#00 pc 00001004 /data/storage/el1/bundle/libs/arm64/libentry.so\n"
                       "    -> add(int, int)+4 at /src/a.cpp:3\n1 of 1 app frame resolved\n");
}

TEST_F(ResolveCrashLogTest, BinaryDataAndLogsWithoutFrames) {
  Resolved r = resolve(std::string("\x7f"
                                   "ELF\0\0\0",
                                   7),
                       dir_.path().string());
  ASSERT_FALSE(r.outcome);
  EXPECT_EQ(r.outcome.error().message(), "standard input: not a fault log (it holds binary data)");

  r = resolve("just some text\nHiLog:\n#00 pc 1 /data/x.so\n", dir_.path().string());
  ASSERT_TRUE(r.outcome);
  EXPECT_EQ(r.outcome->frames, 0u);
  EXPECT_EQ(r.out, "just some text\nHiLog:\n#00 pc 1 /data/x.so\n");
  EXPECT_EQ(Summary({3, 0, 0}), "no app frames (3 system frames)");
}

}  // namespace
}  // namespace quelora::crash
