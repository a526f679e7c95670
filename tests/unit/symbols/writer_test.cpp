#include "symbols/writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace quelora::symbols {
namespace {

using testing::captureLog;
using testing::CollectingSink;
using testing::countLog;
using testing::onePieceRecords;
using testing::ReadFile;
using testing::TempDir;
using testing::writeSymbolFile;

struct Fn {
  const char* name;
  const char* display;
  uint64_t start;
  uint64_t size;
};
struct Row {
  uint64_t address;
  const char* file;
  uint32_t line;
};

FunctionList makeFuncs(const std::vector<Fn>& fns) {
  FunctionList out;
  for (const Fn& f : fns)
    out.push_back(FuncInfo{f.start, f.start + f.size, f.name, f.display, f.size});
  return out;
}

void fillLines(LineTable& table, const std::vector<Row>& rows) {
  for (const Row& r : rows) table.merge(r.address, r.file, r.line);
  table.Fold();
}

std::string records(const std::vector<Fn>& fns, const std::vector<Row>& rows) {
  FunctionList funcs = makeFuncs(fns);
  LineTable table;
  fillLines(table, rows);
  return onePieceRecords(funcs, table);
}

// The records as pieces of about `rowsPerPiece` rows give them, formatted last piece first.
std::string piecewise(const FunctionList& funcs, const LineTable& table, size_t rowsPerPiece) {
  const auto pieces = SplitSymbolLines(funcs, table, rowsPerPiece);
  std::vector<std::string> texts(pieces.size());
  for (size_t i = pieces.size(); i-- > 0;) FormatSymbolPiece(pieces[i], funcs, table, texts[i]);
  std::string text;
  for (const auto& t : texts) text += t;
  return text;
}

TEST(WriteSymbolFile, WorkedExampleByteForByte) {
  TempDir dir;
  ElfParseOption option{"/work/build/libs/arm64-v8a/libmath.so", "arm64-v8a",
                        dir / "libmath.so.sym", 0};
  ElfSymbolData data;
  data.elfClass = kElfClass64;
  data.fileType = 3;
  data.buildId = "00112233445566778899aabbccddeeff";
  data.functions = makeFuncs({{"_Z3addii", "add(int, int)", 0x1000, 0x30},
                              {"_Z3subii", "sub(int, int)", 0x1030, 0x10},
                              {"fast_copy", "fast_copy", 0x1040, 0x20},
                              {"_Z3mulii", "mul(int, int)", 0x1060, 0x20}});
  fillLines(data.lines, {{0x1000, "/work/src/math.cpp", 3},
                         {0x1008, "/work/src/math.cpp", 4},
                         {0x1014, "/work/src/math.cpp", 4},
                         {0x1014, "/work/src/math.cpp", 6},
                         {0x1030, "/work/src/math.cpp", 9},
                         {0x1038, "/work/src/math.cpp", 10},
                         {0x1060, "/work/src/mul.cpp", 2},
                         {0x1070, "/work/src/mul.cpp", 3},
                         {0x1080, "/work/src/mul.cpp", 3}});
  const std::string want =
      "Version: 2.0.0\n"
      "Source File: /work/build/libs/arm64-v8a/libmath.so\n"
      "Arch: arm64-v8a\n"
      "Format: ELFCLASS64\n"
      "SHA-1: 00112233445566778899aabbccddeeff\n"
      "File Type: Shared object file\n"
      "1000\t1008\t_Z3addii\t/work/src/math.cpp:3\tadd(int, int)\n"
      "1008\t1014\t_Z3addii\t/work/src/math.cpp:4\tadd(int, int)\n"
      "1014\t1030\t_Z3addii\t/work/src/math.cpp:4-6\tadd(int, int)\n"
      "1030\t1038\t_Z3subii\t/work/src/math.cpp:9\tsub(int, int)\n"
      "1038\t1040\t_Z3subii\t/work/src/math.cpp:10\tsub(int, int)\n"
      "1040\t1060\tfast_copy\t??:0\tfast_copy\n"
      "1060\t1070\t_Z3mulii\t/work/src/mul.cpp:2\tmul(int, int)\n"
      "1070\t1080\t_Z3mulii\t/work/src/mul.cpp:3\tmul(int, int)\n";

  std::string log = captureLog([&] { writeSymbolFile(option, data); });
  EXPECT_EQ(ReadFile(option.OutPath), want);
  EXPECT_EQ(countLog(log, "DBG", "file: "), 0) << log;

  // A second run replaces the file instead of appending to it, and says so.
  log = captureLog([&] { writeSymbolFile(option, data); });
  EXPECT_EQ(ReadFile(option.OutPath), want);
  EXPECT_EQ(countLog(log, "DBG",
                     "file: " + option.OutPath + " already exists, old one will be overwritten"),
            1)
      << log;
}

TEST(WriteSymbolFile, WritersToOnePathLeaveOneWholeFile) {
  // Collection jobs may name the same symbol file; the last writer's file must be whole, never
  // two outputs run together. Each writer's output is large enough to take many writes.
  TempDir dir;
  const std::string path = dir / "same.sym";
  constexpr int kWriters = 8;
  std::vector<ElfSymbolData> data(kWriters);
  std::vector<std::vector<std::string>> names(kWriters);  // the functions' names stay here
  for (int w = 0; w < kWriters; ++w) {
    data[w].elfClass = kElfClass64;
    data[w].buildId = std::string(40, static_cast<char>('a' + w));
    std::vector<Fn> fns;
    names[w].reserve(5000);
    for (int i = 0; i < 5000; ++i) {
      names[w].push_back("f" + std::to_string(w) + "_" + std::to_string(i));
      const char* name = names[w].back().c_str();
      fns.push_back({name, name, 0x1000 + 0x10 * uint64_t(i), 0x10});
    }
    data[w].functions = makeFuncs(fns);
  }
  std::vector<std::string> wants;
  for (int w = 0; w < kWriters; ++w) {
    ElfParseOption alone{"a.so", "x86_64", dir / ("alone" + std::to_string(w)), 0};
    writeSymbolFile(alone, data[w]);
    wants.push_back(ReadFile(alone.OutPath));
  }
  for (int round = 0; round < 100; ++round) {
    std::filesystem::remove(path);  // a new file each round, the likelier collision
    captureLog([&] {
      // All writers wait at the gate, so that they reach the file at the same moment.
      std::atomic<int> ready{0};
      std::vector<std::thread> writers;
      for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
          ready.fetch_add(1);
          while (ready.load() < kWriters) std::this_thread::yield();
          writeSymbolFile({"a.so", "x86_64", path, 0}, data[w]);
        });
      }
      for (auto& t : writers) t.join();
    });
    const std::string got = ReadFile(path);
    EXPECT_NE(std::find(wants.begin(), wants.end(), got), wants.end())
        << "round " << round << ": " << got.size() << " bytes";
  }
}

TEST(WriteSymbolFile, HeaderVariants) {
  TempDir dir;
  ElfParseOption option{"a.so", "armeabi-v7a", dir / "a.sym", 0};
  ElfSymbolData data;
  data.elfClass = kElfClass32;
  data.fileType = 7;
  writeSymbolFile(option, data);
  // No functions and no rows: the header only; an empty build id leaves "SHA-1: ".
  EXPECT_EQ(ReadFile(option.OutPath),
            "Version: 2.0.0\nSource File: a.so\nArch: armeabi-v7a\nFormat: ELFCLASS32\nSHA-1: \n"
            "File Type: Reserved file type\n");
}

TEST(WriteSymbolFile, UnopenablePathIsLoggedOnly) {
  TempDir dir;
  ElfParseOption option{"a.so", "x86_64", dir / "missing/dir/a.sym", 0};
  ElfSymbolData data;
  std::string log = captureLog([&] { writeSymbolFile(option, data); });
  EXPECT_EQ(countLog(log, "ERR", "open symbol output file error:open " + option.OutPath), 1) << log;
}

TEST(GetDisplayFileType, Table) {
  EXPECT_EQ(getDisplayFileType(0), "No file type");
  EXPECT_EQ(getDisplayFileType(1), "Relocatable file");
  EXPECT_EQ(getDisplayFileType(2), "Executable file");
  EXPECT_EQ(getDisplayFileType(3), "Shared object file");
  EXPECT_EQ(getDisplayFileType(4), "Core file");
  EXPECT_EQ(getDisplayFileType(5), "Reserved file type");
  EXPECT_EQ(getDisplayFileType(0xfe00), "Reserved file type");
}

TEST(WriteSymbolLines, Walk) {
  struct Case {
    const char* what;
    std::vector<Fn> funcs;
    std::vector<Row> rows;
    const char* want;
  } cases[] = {
      {"a row in the gap before a function closes the open record at that function's end",
       {{"P", "P", 0x2000, 0x10}, {"F", "F", 0x2020, 0x20}},
       {{0x2000, "/a.c", 1}, {0x2008, "/a.c", 2}, {0x2018, "/a.c", 3}, {0x2020, "/a.c", 4}},
       "2000\t2008\tP\t/a.c:1\tP\n"
       "2008\t2040\tP\t/a.c:2\tP\n"
       "2020\t2040\tF\t/a.c:4\tF\n"},
      {"size 0 gets nothing; a function without rows gets ??:0",
       {{"Z", "Z", 0x10, 0}, {"A", "A", 0x10, 0x10}, {"B", "B", 0x30, 0x10}},
       {{0x30, "/b.c", 5}},
       "10\t20\tA\t??:0\tA\n"
       "30\t40\tB\t/b.c:5\tB\n"},
      {"the second function at one start address is passed over",
       {{"X", "X", 0x100, 0x10}, {"Y", "Y", 0x100, 0x20}, {"Z", "Z", 0x200, 0x10}},
       {{0x100, "/x.c", 1}, {0x108, "/x.c", 2}, {0x200, "/z.c", 3}},
       "100\t108\tX\t/x.c:1\tX\n"
       "108\t200\tX\t/x.c:2\tX\n"
       "200\t210\tZ\t/z.c:3\tZ\n"},
      {"two row-less functions at one address both get a function record",
       {{"A", "A", 0x10, 0x10}, {"B", "B", 0x10, 0x10}, {"C", "C", 0x100, 0x10}},
       {{0x100, "/c.c", 1}},
       "10\t20\tA\t??:0\tA\n"
       "10\t20\tB\t??:0\tB\n"
       "100\t110\tC\t/c.c:1\tC\n"},
      {"rows that run out stop the walk",
       {{"A", "A", 0x0, 0x10}, {"B", "B", 0x10, 0x10}},
       {{0x0, "/a.c", 1}, {0x8, "/a.c", 2}},
       "0\t8\tA\t/a.c:1\tA\n"
       "8\t10\tA\t/a.c:2\tA\n"},
      {"a row at a function's end belongs to the next function",
       {{"A", "A", 0x0, 0x10}, {"B", "B", 0x10, 0x10}},
       {{0x0, "/a.c", 1}, {0x10, "/b.c", 7}},
       "0\t10\tA\t/a.c:1\tA\n"
       "10\t20\tB\t/b.c:7\tB\n"},
      {"a record left open spans to the next function's first row",
       {{"A", "A", 0x0, 0x8}, {"B", "B", 0x20, 0x8}},
       {{0x0, "/a.c", 1}, {0x20, "/a.c", 2}},
       "0\t20\tA\t/a.c:1\tA\n"
       "20\t28\tB\t/a.c:2\tB\n"},
      {"an open record before a row-less function closes at the walked function's end",
       {{"A", "A", 0x0, 0x8}, {"B", "B", 0x10, 0x8}, {"C", "C", 0x40, 0x8}},
       {{0x0, "/a.c", 1}, {0x40, "/a.c", 2}},
       "0\t8\tA\t/a.c:1\tA\n"
       "10\t18\tB\t??:0\tB\n"
       "40\t48\tC\t/a.c:2\tC\n"},
      {"an empty display name drops the fifth field; an empty file name shows ??",
       {{"_Z1fv", "", 0x10, 0x10}},
       {{0x10, "", 3}},
       "10\t20\t_Z1fv\t??:3\n"},
      {"addresses with the top bit set print as negative numbers",
       {{"hi", "hi", 0xffffffffffffff00ull, 0x10}},
       {{0xffffffffffffff00ull, "/h.c", 1}},
       "-100\t-f0\thi\t/h.c:1\thi\n"},
      {"no functions: nothing", {}, {{0x10, "/a.c", 1}}, ""},
      {"no rows: nothing", {{"A", "A", 0x10, 0x10}}, {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(records(c.funcs, c.rows), c.want) << c.what;
    // Cut at every function boundary the rows allow, and at some.
    const FunctionList funcs = makeFuncs(c.funcs);
    LineTable table;
    fillLines(table, c.rows);
    for (size_t per : {1, 2, 3, 1000}) {
      EXPECT_EQ(piecewise(funcs, table, per), c.want) << c.what << ", " << per << " rows a piece";
    }
  }
}

// A large random file: functions overlapping, sharing addresses, without rows and of size 0;
// rows in gaps, at ends, running out. `names` keeps the functions' names.
void randomData(ElfSymbolData& data, std::vector<std::string>& names) {
  std::mt19937_64 rng(7);
  data.elfClass = kElfClass64;
  data.fileType = 3;
  uint64_t at = 0x1000;
  for (int i = 0; i < 12000; ++i) names.push_back("_Zfn" + std::to_string(i));
  for (int i = 0; i < 12000; ++i) {
    const uint64_t size = rng() % 7 == 0 ? 0 : 8 + rng() % 200;
    if (rng() % 5 != 0) at += rng() % 3 == 0 ? size + rng() % 64 : size;
    // A view of names[i], not of a temporary copy.
    const std::string_view display = i % 3 ? std::string_view(names[i]) : std::string_view();
    data.functions.push_back(FuncInfo{at, at + size, names[i], display, size});
    const int rows = static_cast<int>(rng() % 12);
    for (int r = 0; r < rows && size > 0; ++r) {
      data.lines.merge(at + rng() % (size + 16), "/src/f" + std::to_string(rng() % 50) + ".cc",
                       static_cast<uint32_t>(rng() % 900));
    }
  }
  data.lines.Fold();
}

// Written in pieces on several threads, the random file holds the bytes of the one-piece
// walk.
TEST(WriteSymbolFile, PiecesOnThreadsGiveTheSameBytes) {
  std::vector<std::string> names;
  ElfSymbolData data;
  randomData(data, names);
  ASSERT_GT(data.lines.Entries().size(), 2 * 16384u) << "several pieces of the writer";

  ElfParseOption option{"/lib/x.so", "x86_64", "", 0};
  const std::string want = SymbolHeader(option, data) + onePieceRecords(data.functions, data.lines);
  size_t records = 0;
  for (int i = 0; i < 6; ++i) records = want.find('\n', records) + 1;
  EXPECT_TRUE(piecewise(data.functions, data.lines, 97) == want.substr(records))
      << "pieces of 97 rows differ from the one-piece walk";

  TempDir dir;
  option.OutPath = dir / "x.sym";
  SymbolFileSink sink(option.OutPath);
  ASSERT_TRUE(WriteSymbols(option, data, sink).has_value());
  sink.Finish();
  const std::string got = ReadFile(option.OutPath);
  EXPECT_TRUE(got == want) << "the file differs from the one-piece walk";
}

// The length of a record, computed without formatting it, is the formatted length: at the
// digit-count boundaries, for negative values and for the optional fields.
TEST(SymbolRecord, LineSizeIsTheFormattedLength) {
  const uint64_t addresses[] = {0,
                                0xf,
                                0x10,
                                0xfff,
                                0x1000,
                                0x7fffffffffffffffull,
                                0x8000000000000000ull,
                                0xffffffffffffff00ull,
                                ~0ull};
  const int64_t numbers[] = {0,          9,          10, 99,        100,      999999999,
                             1000000000, 4294967295, -1, INT64_MAX, INT64_MIN};
  size_t checked = 0;
  for (uint64_t a : addresses) {
    for (int64_t n : numbers) {
      for (const char* path : {"", "/a/b.c"}) {
        for (const char* display : {"", "f(int)"}) {
          SymbolRecord rec;
          rec.startAddress = a;
          rec.endAddress = ~a;
          rec.funcName = "_Z1fi";
          rec.demangledFuncName = display;
          rec.filePath = path;
          rec.startLineNo = n;
          for (int64_t end : {n, int64_t{7}}) {
            rec.endLineNo = end;
            std::string line;
            rec.AppendLine(line);
            EXPECT_EQ(rec.LineSize(), line.size()) << line;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, std::size(addresses) * std::size(numbers) * 8);
}

// Through a sink, WriteSymbols gives the bytes of the symbol file, promises their exact size
// to Begin and hands over each run with its checksum; the pieces' sizes add up to it.
TEST(WriteSymbols, SinkGetsTheFileAndItsExactSize) {
  std::vector<std::string> names;
  ElfSymbolData large;
  randomData(large, names);
  ElfSymbolData example;  // a record of every kind, with an empty file name and display name
  example.elfClass = kElfClass32;
  example.functions = makeFuncs(
      {{"_Z1fv", "", 0x10, 0x10}, {"g", "g", 0x20, 0x10}, {"h", "h", 0xffffffffffffff00ull, 0x10}});
  fillLines(
      example.lines,
      {{0x10, "", 3}, {0x14, "/a.c", 4}, {0x14, "/a.c", 12}, {0xffffffffffffff00ull, "/h.c", 1}});
  ElfSymbolData header_only;
  struct Case {
    const char* what;
    const ElfSymbolData* data;
  } cases[] = {{"large", &large}, {"example", &example}, {"header only", &header_only}};
  TempDir dir;
  for (const Case& c : cases) {
    ElfParseOption option{"/lib/x.so", "x86_64", dir / "x.sym", 0};
    writeSymbolFile(option, *c.data);
    const std::string file = ReadFile(option.OutPath);
    CollectingSink sink;
    std::string log =
        captureLog([&] { EXPECT_TRUE(WriteSymbols(option, *c.data, sink).has_value()); });
    EXPECT_EQ(countLog(log, "ERR", "") + countLog(log, "WRN", ""), 0) << log;
    EXPECT_TRUE(sink.bytes == file)
        << c.what << ": " << sink.bytes.size() << " bytes, file " << file.size();
    EXPECT_EQ(sink.begun, std::vector<uint64_t>{file.size()}) << c.what;
    EXPECT_EQ(sink.bad_crcs, 0) << c.what;
    size_t header = 0;
    for (int i = 0; i < 6; ++i) header = file.find('\n', header) + 1;
    uint64_t pieces = 0;
    for (const SymbolPiece& p : SplitSymbolLines(c.data->functions, c.data->lines, 97)) {
      pieces += p.bytes;
    }
    EXPECT_EQ(pieces, file.size() - header) << c.what;
  }
}

// A failing Begin gets no Write; a failing Write is the last one. Either failure is returned
// unlogged (the sink's owner reports it), and the file sink leaves no checksum behind.
TEST(WriteSymbols, SinkFailureEndsTheWriting) {
  std::vector<std::string> names;
  ElfSymbolData data;
  randomData(data, names);
  const ElfParseOption option{"/lib/x.so", "x86_64", "", 0};
  struct Case {
    bool fail_begin;
    int fail_write;
    const char* error;
  } cases[] = {{true, -1, "begin refused"},
               {false, 0, "write refused"},
               {false, 1, "write refused"},
               {false, 5, "write refused"}};
  for (const Case& c : cases) {
    CollectingSink sink;
    sink.fail_begin = c.fail_begin;
    sink.fail_write = c.fail_write;
    std::string log = captureLog([&] {
      auto r = WriteSymbols(option, data, sink);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
    });
    EXPECT_EQ(countLog(log, "ERR", "") + countLog(log, "WRN", ""), 0) << log;
    EXPECT_EQ(sink.begun.size(), 1u);
    EXPECT_EQ(sink.writes, c.fail_write + 1) << c.error << " at " << c.fail_write;
  }
}

}  // namespace
}  // namespace quelora::symbols
