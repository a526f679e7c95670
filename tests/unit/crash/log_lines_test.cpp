// The lines of a fault log, as the cppcrash and jscrash formats write them: native frames with
// and without function and build id (functions holding parentheses of their own), ArkTS frames
// of release builds and in source form, section headers, thread lines, and what only looks
// like a frame.
#include "crash/log_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelora::crash {
namespace {

struct NativeCase {
  std::string line;
  int64_t index;
  uint64_t pc;
  std::string path;
  std::string function;
  std::string buildId;
};

TEST(ReadLogLine, NativeFrames) {
  const std::vector<NativeCase> cases = {
      {"#00 pc 000e8400 /system/lib/ld-musl-arm.so.1(raise+176)(a40044d0acb68107cfc4adb5049c0725)",
       0, 0xe8400, "/system/lib/ld-musl-arm.so.1", "raise", "a40044d0acb68107cfc4adb5049c0725"},
      {"#02 pc 00008909 /data/crasher_cpp(DfxCrasher::ParseAndDoCrash(char const*) "
       "const+612)(D6CEAD5BE17C9BB7EEE2A9B4DF4B7626)",
       2, 0x8909, "/data/crasher_cpp", "DfxCrasher::ParseAndDoCrash(char const*) const",
       "d6cead5be17c9bb7eee2a9b4df4b7626"},
      {"#06 pc 00005a7c /data/crasher_cpp(d6cead5be17c9bb7eee2a9b4df4b7626)", 6, 0x5a7c,
       "/data/crasher_cpp", "", "d6cead5be17c9bb7eee2a9b4df4b7626"},
      {"#03 pc 0000000000d08e90 /system/lib64/module/arkcompiler/"
       "stub.an(RTStub_PushCallArgsAndDispatchNative+44)",
       3, 0xd08e90, "/system/lib64/module/arkcompiler/stub.an",
       "RTStub_PushCallArgsAndDispatchNative", ""},
      {"#08 pc 00000000000890c0 /system/lib64/libruntime.z.so(std::__h::__func<$_0>::operator()() "
       "(.3ec3b6b3a88f13b2aa6c613a7afa022b)+128)(50df26f49d9c067da9cf79b804f136ec)",
       8, 0x890c0, "/system/lib64/libruntime.z.so",
       "std::__h::__func<$_0>::operator()() (.3ec3b6b3a88f13b2aa6c613a7afa022b)",
       "50df26f49d9c067da9cf79b804f136ec"},
      {"    #01 pc 00000000000020fc "
       "/data/storage/el1/bundle/libs/arm64/libentry.so(02cecfd8fd280aeaa1af7b9d1227afeac0ec4356) "
       " ",
       1, 0x20fc, "/data/storage/el1/bundle/libs/arm64/libentry.so", "",
       "02cecfd8fd280aeaa1af7b9d1227afeac0ec4356"},
      {"#04 pc 0000f00d /data/storage/el1/bundle/libs/arm/libentry.so", 4, 0xf00d,
       "/data/storage/el1/bundle/libs/arm/libentry.so", "", ""},
  };
  for (const NativeCase& c : cases) {
    const LogLine l = ReadLogLine(c.line);
    ASSERT_EQ(l.kind, LineKind::Native) << c.line;
    EXPECT_EQ(l.native.index, c.index) << c.line;
    EXPECT_EQ(l.native.pc, c.pc) << c.line;
    EXPECT_EQ(l.native.path, c.path) << c.line;
    EXPECT_EQ(l.native.function, c.function) << c.line;
    EXPECT_EQ(l.native.buildId, c.buildId) << c.line;
  }
}

struct ArkTsCase {
  std::string line;
  int64_t index;
  std::string function;
  std::string key;
  std::string module;
  std::string file;
  uint32_t lineNo;
  uint32_t column;
};

TEST(ReadLogLine, ArkTsFrames) {
  const std::vector<ArkTsCase> cases = {
      {"#05 at anonymous (entry|entry|1.0.0|src/main/ets/pages/Index.ts:57:79)", 5, "anonymous",
       "entry|entry|1.0.0|src/main/ets/pages/Index.ts", "entry", "src/main/ets/pages/Index.ts", 57,
       79},
      {"    at onPageShow (entry|har1|1.0.0|src/main/ets/pages/Index.ts:7:13)", -1, "onPageShow",
       "entry|har1|1.0.0|src/main/ets/pages/Index.ts", "entry", "src/main/ets/pages/Index.ts", 7,
       13},
      {"    at onPageShow entry (entry/src/main/ets/pages/Index.ets:7:13)", -1, "onPageShow", "",
       "entry", "entry/src/main/ets/pages/Index.ets", 7, 13},
      {"#04 at bar entry (entry/src/main/ets/pages/Index.ets:36:29)", 4, "bar", "", "entry",
       "entry/src/main/ets/pages/Index.ets", 36, 29},
  };
  for (const ArkTsCase& c : cases) {
    const LogLine l = ReadLogLine(c.line);
    ASSERT_EQ(l.kind, LineKind::ArkTs) << c.line;
    EXPECT_EQ(l.arkts.index, c.index) << c.line;
    EXPECT_EQ(l.arkts.function, c.function) << c.line;
    EXPECT_EQ(l.arkts.key, c.key) << c.line;
    EXPECT_EQ(l.arkts.module, c.module) << c.line;
    EXPECT_EQ(l.arkts.file, c.file) << c.line;
    EXPECT_EQ(l.arkts.line, c.lineNo) << c.line;
    EXPECT_EQ(l.arkts.column, c.column) << c.line;
  }
}

TEST(ReadLogLine, SectionsAndThreads) {
  const std::vector<std::tuple<std::string, LineKind, std::string>> cases = {
      {"Fault thread info:", LineKind::StackSection, "Fault thread info"},
      {"Other thread info:", LineKind::StackSection, "Other thread info"},
      {"Stacktrace:", LineKind::StackSection, "Stacktrace"},
      {"HybridStack:", LineKind::StackSection, "HybridStack"},
      {"========SubmitterStacktrace========", LineKind::StackSection, "SubmitterStacktrace"},
      {"    submitter#01:", LineKind::StackSection, "submitter#01"},
      {"Registers:", LineKind::OtherSection, "Registers"},
      {"Maps:", LineKind::OtherSection, "Maps"},
      {"HiLog:", LineKind::OtherSection, "HiLog"},
  };
  for (const auto& [line, kind, name] : cases) {
    const LogLine l = ReadLogLine(line);
    EXPECT_EQ(l.kind, kind) << line;
    EXPECT_EQ(l.section, name) << line;
  }
  const LogLine thread = ReadLogLine("Tid:10208, Name:crasher_cpp\r");
  EXPECT_EQ(thread.kind, LineKind::Thread);
  EXPECT_EQ(thread.thread, "Tid:10208, Name:crasher_cpp");
}

TEST(ReadLogLine, LinesThatOnlyLookLikeFrames) {
  for (const std::string line : {
           "",
           "Reason:Signal:SIGSEGV(SEGV_MAPERR)@0x00000004 probably caused by NULL pointer",
           "Cannot get SourceMap info, dump raw stack:",
           "#00 pc zz12 /data/x.so",
           "#01 pc 00001234",
           "#1x pc 00001234 /data/x.so",
           "#02 pc 00001234 (raise+1)",
           "#03 pc 00001234 /data/x.so(unbalanced+1",
           "at foo (bar)",
           "at foo (bar.ts:x:1)",
           "at (:1:2)",
           "08-06 21:52:51.212 10208 10208 E C03f00/X: #00 pc 00 /data/x.so",
       }) {
    EXPECT_EQ(ReadLogLine(line).kind, LineKind::Other) << line;
  }
}

TEST(IsSystemObject, SystemImageRuntimeCodeAndMappingsAreNotTheApps) {
  for (const std::string path : {"/system/lib64/libc++.so", "/vendor/lib64/libx.so",
                                 "/system/lib64/module/arkcompiler/stub.an",
                                 "/data/app/el1/public/aot_compiler/ark_cache/com.x/arm64/entry.an",
                                 "[anon:ld-musl]", "[shmm]", "Unknown", ""}) {
    EXPECT_TRUE(IsSystemObject(path)) << path;
  }
  for (const std::string path :
       {"/data/storage/el1/bundle/libs/arm64/libentry.so",
        "/data/storage/el1/bundle/libs/arm64/libc++_shared.so", "/data/crasher_cpp"}) {
    EXPECT_FALSE(IsSystemObject(path)) << path;
  }
  EXPECT_TRUE(IsSystemSource("/system/etc/abc/framework/stateMgmt.abc"));
  EXPECT_FALSE(IsSystemSource("entry/src/main/ets/pages/Index.ets"));
}

TEST(ArchOfDevicePath, DeviceLibraryFoldersNameTheCollectionsArchitectures) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/data/storage/el1/bundle/libs/arm64/libentry.so", "arm64-v8a"},
      {"/data/storage/el1/bundle/libs/arm/libentry.so", "armeabi-v7a"},
      {"/data/storage/el1/bundle/libs/x86_64/libentry.so", "x86_64"},
      {"/data/app/el1/bundle/public/com.x/libs/arm64-v8a/libentry.so", "arm64-v8a"},
      {"/data/storage/el1/bundle/libs/mips/libentry.so", ""},
      {"/data/crasher_cpp", ""},
  };
  for (const auto& [path, arch] : cases) EXPECT_EQ(ArchOfDevicePath(path), arch) << path;
}

}  // namespace
}  // namespace quelora::crash
