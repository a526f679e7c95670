#pragma once
// Helpers shared by the symbols tests: a debug-level logger without colours and counting
// its lines, a sink that collects a symbol file; scratch directories and files come from
// tests/support.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logger/logger.hpp"
#include "support/test_files.hpp"
#include "support/test_log.hpp"
#include "symbols/writer.hpp"
#include "util/file_crc.hpp"

namespace quelora::symbols::testing {

inline void initDebugLog() { testsupport::InitDebugLog(); }

// Runs `fn` and returns what it logged.
inline std::string captureLog(const std::function<void()>& fn) {
  return testsupport::CaptureLog(fn);
}

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The path of an ELF fixture that tests/fixtures builds (when clang-14 and lld are there).
inline std::string fixture(const std::string& name) {
  return std::string(QUELORA_ELF_FIXTURE_DIR) + "/" + name;
}

// Number of log lines at `level` ("DBG", "INF", "WRN", "ERR") whose message starts with `prefix`.
inline int countLog(const std::string& log, const std::string& level, const std::string& prefix) {
  int n = 0;
  const std::string needle = " " + level + " [quelora-cli] " + prefix;
  for (size_t pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1))
    ++n;
  return n;
}

// A sink that keeps what it is given and counts runs whose checksum is wrong; Begin, or the
// Write numbered `fail_write` (0: the header), can be made to fail.
struct CollectingSink final : SymbolSink {
  std::vector<uint64_t> begun;
  std::string bytes;
  int writes = 0;
  int bad_crcs = 0;
  bool fail_begin = false;
  int fail_write = -1;

  Result<void> Begin(uint64_t size) override {
    begun.push_back(size);
    if (fail_begin) return Fail("begin refused");
    return {};
  }
  Result<void> Write(std::string_view b, uint32_t crc) override {
    if (writes++ == fail_write) return Fail("write refused");
    if (crc != util::Crc32(0, b)) ++bad_crcs;
    bytes.append(b);
    return {};
  }
};

// The symbol file of `data` at option.OutPath, written as a conversion writes it (failures
// are logged by the file sink).
inline void writeSymbolFile(const ElfParseOption& option, const ElfSymbolData& data) {
  SymbolFileSink sink(option.OutPath);
  (void)WriteSymbols(option, data, sink);
  sink.Finish();
}

// The records of the walk in one piece: what every cut into pieces must give.
inline std::string onePieceRecords(std::span<const FuncInfo> funcs, const LineTable& lines) {
  std::string out;
  for (const SymbolPiece& p : SplitSymbolLines(funcs, lines, SIZE_MAX)) {
    FormatSymbolPiece(p, funcs, lines, out);
  }
  return out;
}

}  // namespace quelora::symbols::testing
