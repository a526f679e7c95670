#pragma once
// The lines of a HarmonyOS NEXT fault log (cppcrash, jscrash) that matter for resolving it:
// the headers of its stack sections, thread lines and the frames themselves. Each line is read
// on its own, so a log of any size is read as a stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelora::crash {

// A native frame: "#01 pc 00006e95 /data/storage/el1/bundle/libs/arm64/libentry.so
// (Func()+92)(d6cead5b...)", the function and the build id each optional.
struct NativeFrame {
  int64_t index = -1;
  uint64_t pc = 0;       // the offset in the object
  std::string path;      // of the object on the device
  std::string function;  // as the device named it; "" when it did not
  std::string buildId;   // lower-case hex; "" when the log gives none
};

// An ArkTS frame: "at onClick (entry|entry|1.0.0|src/main/ets/pages/Index.ts:57:79)" of a
// release build, or "at onClick entry (entry/src/main/ets/pages/Index.ets:7:13)" already in
// source form.
struct ArkTsFrame {
  int64_t index = -1;    // the "#NN" before "at", -1 without
  std::string function;  // as written: the name, obfuscated or not ("anonymous" too)
  std::string key;       // "<module>|<package>|<version>|<path>"; "" in source form
  std::string module;    // the first field of the key, or the module word of the source form
  std::string file;      // the path after the last "|", or the source path
  uint32_t line = 0;     // from 1
  uint32_t column = 0;   // from 1
};

enum class LineKind {
  Other,         // anything else, HiLog lines included
  StackSection,  // the header of a section holding frames ("Fault thread info:", ...)
  OtherSection,  // the header of a section without frames ("Registers:", "HiLog:", ...)
  Thread,        // "Tid:10208, Name:crasher_cpp"
  Native,
  ArkTs,
};

struct LogLine {
  LineKind kind = LineKind::Other;
  std::string section;  // a section header's name ("Fault thread info", "submitter#00")
  std::string thread;   // a thread line as written, trimmed
  NativeFrame native;
  ArkTsFrame arkts;
};

// Reads one line (without its line ending). Frames are recognised with or without leading
// white space; a line that only looks like a frame in part is Other.
LogLine ReadLogLine(std::string_view line);

// Whether a native frame lies in the system's code rather than the app's: "/system/...",
// "/vendor/...", anonymous mappings ("[anon:...]", "[shmm]"), the ArkTS runtime's compiled
// code ("stub.an", any ".an" or ".abc"). The app's own objects are the rest
// ("/data/storage/el1/bundle/libs/arm64/libentry.so").
bool IsSystemObject(std::string_view path);
// Whether an ArkTS frame in source form points into the system ("/system/...").
bool IsSystemSource(std::string_view file);

// The architecture folder a collection uses for the device's library folder in `path`
// ("libs/arm64" gives "arm64-v8a", "libs/arm" "armeabi-v7a", "libs/x86_64" "x86_64"); ""
// when the path names none.
std::string ArchOfDevicePath(std::string_view path);

}  // namespace quelora::crash
