// Frames resolved against debug information in each of its forms: symbol files chosen by build
// id (the whole id, its first 32 digits, the symbol file's last 32) and by architecture,
// source maps chosen by key and module, names through a name cache; and what each frame that
// cannot be resolved says.
#include "crash/resolve.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crash/name_cache.hpp"
#include "support/create_zip.hpp"
#include "support/test_files.hpp"

namespace quelora::crash {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

constexpr const char* kGnu = "f493f305cfea9a7aa1faaec116861dc7380311b2";
constexpr const char* kKey = "cfea9a7aa1faaec116861dc7380311b2";  // its last 16 bytes
constexpr const char* kMd5 = "435ebdbb8497be4f77b0b098a976d5e2";

TEST(BuildIdMatches, WholeIdsShortenedIdsAndSymbolFileKeys) {
  const std::string gnu = kGnu, first32 = gnu.substr(0, 32), other = std::string(40, 'a');
  const std::vector<std::tuple<std::string, std::string, std::string, bool>> cases = {
      {gnu, gnu, kKey, true},      // the same build
      {first32, gnu, kKey, true},  // a log's 32 digits of a 40-digit id
      {other, gnu, kKey, false},   // another build
      {kKey, gnu, kKey, false},    // the last 32 digits are no shortening of the whole id
      {gnu, "", kKey, true},       // against a symbol file: its key ends the id
      {first32, "", kKey, true},   // the 24 digits both halves share
      {other, "", kKey, false},    //
      {kMd5, kMd5, kMd5, true},    // a 16-byte id is its own key
      {kMd5, "", kMd5, true},      //
      {gnu, "", "", false},        // a symbol file of an object with a short id
      {"", gnu, kKey, false},      // the frame names no build
      {"0a0b0c0d0e", "0a0b0c0d0e", "", true},
  };
  for (const auto& [crash, object, key, want] : cases) {
    EXPECT_EQ(BuildIdMatches(crash, object, key), want) << crash << " " << object << " " << key;
  }
}

std::string symbolFile(const std::string& key, const std::string& arch,
                       const std::string& records) {
  return "Version: 2.0.0\nSource File: /build/libs/" + arch + "/libentry.so\nArch: " + arch +
         "\nFormat: ELFCLASS64\nSHA-1: " + key + "\nFile Type: Shared object file\n" + records;
}

constexpr const char* kRecords =
    "1000\t1010\t_Z3addii\t/src/a.cpp:3\tadd(int, int)\n"
    "1010\t1020\t_Z3addii\t/src/a.cpp:4-6\tadd(int, int)\n"
    "2000\t2040\tmain_loop\t??:0\tmain_loop\n";

NativeFrame frame(uint64_t pc, std::string id, std::string arch_folder = "arm64") {
  NativeFrame f;
  f.pc = pc;
  f.path = "/data/storage/el1/bundle/libs/" + arch_folder + "/libentry.so";
  f.buildId = std::move(id);
  return f;
}

TEST(ResolverNative, AnswersFromTheSymbolFileOfTheBuildNamed) {
  TempDir dir;
  WriteFile(dir / "libs/arm64-v8a/libentry.symbol", symbolFile(kKey, "arm64-v8a", kRecords));
  Result<DebugInfo> info = Gather({dir.path().string()}, {});
  ASSERT_TRUE(info) << info.error().message();
  Resolver r(*info);

  Answer a = r.Native(frame(0x1014, kGnu));
  ASSERT_TRUE(a.resolved) << a.reason;
  EXPECT_EQ(a.function, "add(int, int)");
  EXPECT_EQ(a.offset, 0x14u);
  EXPECT_EQ(a.file, "/src/a.cpp");
  EXPECT_EQ((std::pair(a.line, a.lineEnd)), (std::pair<int64_t, int64_t>(4, 6)));

  a = r.Native(frame(0x2010, std::string(kGnu).substr(0, 32)));
  ASSERT_TRUE(a.resolved) << a.reason;
  EXPECT_EQ(a.function, "main_loop");
  EXPECT_EQ(a.file, "");  // no line information

  a = r.Native(frame(0x3000, kGnu));
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.reason, "0x3000 lies outside every function of libentry.so (" +
                          (dir / "libs/arm64-v8a/libentry.symbol") + ")");

  const std::string crashed(40, '2');
  a = r.Native(frame(0x1014, crashed));
  EXPECT_FALSE(a.resolved);
  EXPECT_EQ(a.reason, "libentry.so here has " + std::string(kKey) + " (" +
                          (dir / "libs/arm64-v8a/libentry.symbol") + "), the crash has " + crashed +
                          ": not the build that crashed");

  NativeFrame other = frame(0x1014, kGnu);
  other.path = "/data/storage/el1/bundle/libs/arm64/libother.so";
  EXPECT_EQ(r.Native(other).reason,
            "no symbol file or shared object of libother.so in the debug information given");
}

TEST(ResolverNative, WithoutABuildIdTheArchitectureChooses) {
  TempDir dir;
  WriteFile(dir / "a/libentry.symbol", symbolFile(kKey, "arm64-v8a", kRecords));
  WriteFile(dir / "x/libentry.symbol",
            symbolFile(kMd5, "x86_64", "1000\t1020\tx86_only\t/src/x.cpp:9\tx86_only\n"));
  Result<DebugInfo> info = Gather({dir / "a/libentry.symbol", dir / "x/libentry.symbol"}, {});
  ASSERT_TRUE(info) << info.error().message();
  Resolver r(*info);
  EXPECT_EQ(r.Native(frame(0x1004, "", "arm64")).function, "add(int, int)");
  EXPECT_EQ(r.Native(frame(0x1004, "", "x86_64")).function, "x86_only");
  // The id still finds its build whatever folder the frame names.
  EXPECT_EQ(r.Native(frame(0x1004, kMd5, "arm64")).function, "x86_only");

  // Two builds for one architecture and no id to choose: no guess.
  WriteFile(dir / "b/libentry.symbol", symbolFile(std::string(32, 'b'), "arm64-v8a", kRecords));
  Result<DebugInfo> two = Gather({dir / "a/libentry.symbol", dir / "b/libentry.symbol"}, {});
  ASSERT_TRUE(two);
  Resolver r2(*two);
  const Answer a = r2.Native(frame(0x1004, "", "arm64"));
  EXPECT_FALSE(a.resolved);
  EXPECT_TRUE(a.reason.starts_with("the frame names no build id, and libentry.so here has " +
                                   std::string(kKey)))
      << a.reason;
}

// The library a symbol file answers for comes from its Source File line, which a symbol file
// made on Windows writes with backslashes and a drive.
TEST(ResolverNative, ASymbolFileMadeOnWindowsNamesItsLibrary) {
  TempDir dir;
  std::string text = symbolFile(kKey, "arm64-v8a", kRecords);
  const std::string linux_source = "/build/libs/arm64-v8a/libentry.so";
  text.replace(text.find(linux_source), linux_source.size(),
               "C:\\Users\\dev\\MyApp\\libs\\arm64-v8a\\libentry.so");
  WriteFile(dir / "renamed.symbol", text);
  Result<DebugInfo> info = Gather({dir / "renamed.symbol"}, {});
  ASSERT_TRUE(info) << info.error().message();
  const Answer a = Resolver(*info).Native(frame(0x1014, kGnu));
  EXPECT_TRUE(a.resolved) << a.reason;
  EXPECT_EQ(a.function, "add(int, int)");
}

// A sourceMaps.map of one module: generated line 1 maps to Index.ets 1:1, line 2 column 1 to
// 2:1 and column 5 to 2:5, line 3 to 6:1.
constexpr const char* kKeyIndex = "entry|entry|1.0.0|src/main/ets/pages/Index.ts";
std::string sourceMaps() {
  nlohmann::json doc;
  doc[kKeyIndex] = {{"version", 3},
                    {"file", "Index.ts"},
                    {"sources", {"entry/src/main/ets/pages/Index.ets"}},
                    {"names", nlohmann::json::array()},
                    {"mappings", "AAAA;AACA,IAAI;AAIJ"}};
  doc["entry|entry|1.0.0|src/main/ets/broken.ts"] = {{"version", 3},
                                                     {"sources", {"b.ets"}},
                                                     {"names", nlohmann::json::array()},
                                                     {"mappings", "!!"}};
  return doc.dump(2);
}
std::string nameCache() {
  return R"({"entryPackageInfo": "entry|1.0.0",
    "entry/src/main/ets/pages/Index.ets": {
      "IdentifierCache": {"#Index": "b", "Index#build#count": "c"},
      "MemberMethodCache": {"onClick:1:3": "a", "build:5:9": "a", "outer:1:20": "d",
                            "inner:6:7": "d"},
      "obfName": "entry/src/main/ets/pages/Index.ets"}})";
}

ArkTsFrame arkts(std::string key, std::string function, uint32_t line, uint32_t column) {
  ArkTsFrame f;
  f.module = key.substr(0, key.find('|'));
  f.file = key.substr(key.rfind('|') + 1);
  f.key = std::move(key);
  f.function = std::move(function);
  f.line = line;
  f.column = column;
  return f;
}

TEST(SourceName, MethodsByLineRangeThenIdentifiers) {
  const nlohmann::json doc = nlohmann::json::parse(nameCache());
  const std::string file = "entry/src/main/ets/pages/Index.ets";
  const std::vector<std::tuple<std::string, uint32_t, std::optional<std::string>>> cases = {
      {"a", 2, "onClick"}, {"a", 6, "build"},  {"d", 12, "outer"},      {"d", 6, "inner"},
      {"b", 2, "Index"},   {"c", 30, "count"}, {"zz", 2, std::nullopt},
  };
  for (const auto& [obfuscated, line, want] : cases) {
    EXPECT_EQ(SourceName(doc, file, obfuscated, line), want) << obfuscated << ":" << line;
  }
  // A map may name the file below its module, the cache below the project.
  EXPECT_EQ(SourceName(doc, "src/main/ets/pages/Index.ets", "a", 2), "onClick");
  EXPECT_EQ(SourceName(doc, "entry/src/main/ets/pages/Other.ets", "a", 2), std::nullopt);
}

TEST(ResolverArkTs, FromTheModulesMapAndNameCache) {
  TempDir dir;
  WriteFile(dir / "maps/entry-sourceMaps.map", sourceMaps());
  WriteFile(dir / "maps/nameCache.json", nameCache());
  Result<DebugInfo> info = Gather({dir / "maps"}, {});
  ASSERT_TRUE(info) << info.error().message();
  Resolver r(*info);

  struct Case {
    ArkTsFrame frame;
    std::string function, file;
    int64_t line, column;
  };
  const std::vector<Case> cases = {
      {arkts(kKeyIndex, "a", 2, 7), "onClick", "entry/src/main/ets/pages/Index.ets", 2, 5},
      {arkts(kKeyIndex, "a", 3, 1), "build", "entry/src/main/ets/pages/Index.ets", 6, 1},
      {arkts(kKeyIndex, "anonymous", 1, 40), "anonymous", "entry/src/main/ets/pages/Index.ets", 1,
       1},
  };
  for (const Case& c : cases) {
    const Answer a = r.ArkTs(c.frame);
    ASSERT_TRUE(a.resolved) << a.reason;
    EXPECT_EQ(a.function, c.function);
    EXPECT_EQ(a.file, c.file);
    EXPECT_EQ((std::pair(a.line, a.column)), (std::pair(c.line, c.column)));
  }

  const std::string maps = dir / "maps/entry-sourceMaps.map";
  const std::vector<std::pair<ArkTsFrame, std::string>> failures = {
      {arkts(kKeyIndex, "a", 9, 1), "no mapping at line 9, column 1 in the map of " +
                                        std::string(kKeyIndex) + " (" + maps + ")"},
      {arkts("entry|entry|1.0.0|src/main/ets/pages/Other.ts", "a", 1, 1),
       "the source maps of module entry (" + maps +
           ") hold no entry|entry|1.0.0|src/main/ets/pages/Other.ts"},
      {arkts("feature|feature|1.0.0|src/main/ets/x.ts", "a", 1, 1),
       "no source map of module feature: looked for a file named *sourcemap*.map below " +
           (dir / "maps")},
      {arkts("entry|entry|1.0.0|src/main/ets/broken.ts", "a", 1, 1),
       "the map of entry|entry|1.0.0|src/main/ets/broken.ts in " + maps +
           " does not decode: mappings: bad base-64 VLQ character '!' (generated line 1, "
           "segment 1)"},
  };
  for (const auto& [f, reason] : failures) {
    const Answer a = r.ArkTs(f);
    EXPECT_FALSE(a.resolved) << f.key;
    EXPECT_EQ(a.reason, reason);
  }

  ArkTsFrame source;
  source.function = "onPageShow";
  source.module = "entry";
  source.file = "entry/src/main/ets/pages/Index.ets";
  source.line = 7;
  source.column = 13;
  const Answer a = r.ArkTs(source);
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.note, "already in source form");
  EXPECT_EQ((std::tuple(a.file, a.line, a.column)),
            (std::tuple(source.file, int64_t{7}, int64_t{13})));
}

TEST(ResolverArkTs, AnEntryNestedWithoutEndIsNeverWrittenOutAgain) {
  // Only the fields a lookup reads are decoded; the rest may be anything.
  TempDir dir;
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  WriteFile(dir / "sourceMaps.map",
            std::string(R"({"entry|entry|1.0.0|a.ts": {"version": 3, "x": )") + deep +
                R"(, "sources": ["a.ets", )" + deep + R"(], "names": [], "mappings": "AAAA"}})");
  Result<DebugInfo> info = Gather({dir / "sourceMaps.map"}, {});
  ASSERT_TRUE(info) << info.error().message();
  Resolver r(*info);
  const Answer a = r.ArkTs(arkts("entry|entry|1.0.0|a.ts", "f", 1, 1));
  ASSERT_TRUE(a.resolved) << a.reason;
  EXPECT_EQ(a.file, "a.ets");
}

TEST(ResolverBundle, EntriesAreReadInPlace) {
  TempDir dir;
  WriteFile(dir / "tree/hSymbol/entry&entry&arm64-v8a&libentry.symbol",
            symbolFile(kKey, "arm64-v8a", kRecords));
  WriteFile(dir / "tree/hSourceMap/entry&entry&sourceMaps.map", sourceMaps());
  WriteFile(dir / "tree/nameCache/entry&entry&nameCache.json", nameCache());
  const std::string zip = dir / "QueloraSymbol&1.0.0&7.zip";
  ASSERT_TRUE(testsupport::CreateZipWithOptions(dir / "tree", zip, {}));

  Result<DebugInfo> info = Gather({zip}, {});
  ASSERT_TRUE(info) << info.error().message();
  ASSERT_EQ(info->natives.size(), 1u);
  EXPECT_EQ(info->natives[0].library, "libentry.so");
  EXPECT_EQ(info->natives[0].arch, "arm64-v8a");
  Resolver r(*info);
  EXPECT_EQ(r.Native(frame(0x1004, kGnu)).function, "add(int, int)");
  EXPECT_EQ(r.ArkTs(arkts(kKeyIndex, "a", 2, 7)).function, "onClick");
  EXPECT_EQ(r.ArkTs(arkts("feature|feature|1.0.0|x.ts", "a", 1, 1)).reason,
            "no source map of module feature: looked for hSourceMap/feature&<package>&"
            "sourceMaps.map in " +
                zip);

  // A damaged bundle is named, not read on.
  WriteFile(dir / "broken.zip", "PK\x03\x04 this is not an archive");
  Result<DebugInfo> broken = Gather({dir / "broken.zip"}, {});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("open " + (dir / "broken.zip") + ": "))
      << broken.error().message();
}

TEST(Gather, WhatCannotBeUsedIsNamed) {
  TempDir dir;
  WriteFile(dir / "notes.txt", "nothing of use");
  WriteFile(dir / "libentry.so", "not an object");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir / "missing", "stat " + (dir / "missing") + ": no such file or directory"},
      {dir / "notes.txt", dir / "notes.txt" +
                              ": not an upload bundle, shared object, symbol file, source map "
                              "or name cache"},
  };
  for (const auto& [arg, message] : cases) {
    Result<DebugInfo> info = Gather({arg}, {});
    ASSERT_FALSE(info) << arg;
    EXPECT_EQ(info.error().message(), message);
  }
  // A damaged object is found by its name and says what is wrong when a frame needs it.
  Result<DebugInfo> info = Gather({dir.path().string()}, {});
  ASSERT_TRUE(info);
  Resolver r(*info);
  const Answer a = r.Native(frame(0x1000, kGnu));
  EXPECT_EQ(a.reason,
            "libentry.so could not be read: " + (dir / "libentry.so") + ": not an ELF file");
}

}  // namespace
}  // namespace quelora::crash
