// Reading a symbol file back and asking it about addresses: the worked example of the format,
// the function start found over the run of its records, addresses outside every record, and
// lines that are not part of a symbol file.
#include "symbols/symbol_file_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "symbols/elf_facts.hpp"

namespace quelora::symbols {
namespace {

constexpr const char* kExample =
    "Version: 2.0.0\n"
    "Source File: /work/build/libs/arm64-v8a/libmath.so\n"
    "Arch: arm64-v8a\n"
    "Format: ELFCLASS64\n"
    "SHA-1: \n"
    "File Type: Shared object file\n"
    "1000\t1008\t_Z3addii\t/work/src/math.cpp:3\tadd(int, int)\n"
    "1008\t1014\t_Z3addii\t/work/src/math.cpp:4\tadd(int, int)\n"
    "1014\t1030\t_Z3addii\t/work/src/math.cpp:4-6\tadd(int, int)\n"
    "1030\t1038\t_Z3subii\t/work/src/math.cpp:9\tsub(int, int)\n"
    "1038\t1040\t_Z3subii\tC:\\src\\math.cpp:10\tsub(int, int)\n"
    "1040\t1060\tfast_copy\t??:0\n"
    "1060\t1070\t_Z3addii\t/work/src/mul.cpp:2\tadd(int, int)\n"
    "-10\t-8\tneg\t??:0\tneg\n";

TEST(ReadSymbolFile, ReadsTheHeaderAndEveryRecord) {
  Result<SymbolFile> file = ReadSymbolFile(kExample);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_EQ(file->header.size(), 6u);
  EXPECT_EQ(file->header[1], (std::pair<std::string, std::string>{
                                 "Source File", "/work/build/libs/arm64-v8a/libmath.so"}));
  EXPECT_EQ(file->header[4].second, "");
  ASSERT_EQ(file->records.size(), 8u);
  const SymbolFileRecord& range = file->records[2];
  EXPECT_EQ(std::tie(range.start, range.end, range.file, range.startLine, range.endLine),
            std::make_tuple(uint64_t{0x1014}, uint64_t{0x1030}, std::string("/work/src/math.cpp"),
                            int64_t{4}, int64_t{6}));
  EXPECT_EQ(file->records[4].file, "C:\\src\\math.cpp");
  EXPECT_EQ(file->records[5].displayName, "fast_copy");  // no fifth field: the name itself
  EXPECT_EQ(file->records[7].start, uint64_t{0} - 0x10);
}

TEST(ReadSymbolFile, RefusesLinesThatAreNoRecords) {
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {"", "the file is empty"},
           {"Version 2\n", "line 1 is no header line"},
           {"Version: 2\n1000\t1008\tf\n", "line 2 is no symbol record"},
           {"1000\tzz\tf\t??:0\n", "line 1 is no symbol record"},
           {"1000\t1008\tf\tfile-without-line\n", "line 1 is no symbol record"},
           {"1000\t1008\tf\ta.c:x\n", "line 1 is no symbol record"},
           {"1000\t1008\tf\ta.c:1\tg\th\n", "line 1 is no symbol record"},
           {"1000\t1008\tf\ta.c:1\nVersion: 2\n", "line 2 is no symbol record"},
           {"1008\t1000\tf\ta.c:1\n", "line 1 is no symbol record: it ends before it starts"},
           {"2000\t2008\tf\ta.c:1\n1000\t1008\tg\ta.c:2\n",
            "line 2 starts before the record above it"},
       }) {
    Result<SymbolFile> file = ReadSymbolFile(text);
    ASSERT_FALSE(file) << text;
    EXPECT_EQ(file.error().message(), error) << text;
  }
}

TEST(LookUpAddress, NamesTheFunctionItsStartAndTheLine) {
  Result<SymbolFile> file = ReadSymbolFile(kExample);
  ASSERT_TRUE(file);
  struct Case {
    uint64_t address;
    bool found;
    std::string function;
    uint64_t start;
    std::string file;
    int64_t first, last;
  };
  for (const Case& c : std::vector<Case>{
           {0x1000, true, "add(int, int)", 0x1000, "/work/src/math.cpp", 3, 3},
           {0x1020, true, "add(int, int)", 0x1000, "/work/src/math.cpp", 4, 6},
           {0x103f, true, "sub(int, int)", 0x1030, "C:\\src\\math.cpp", 10, 10},
           {0x1050, true, "fast_copy", 0x1040, "??", 0, 0},
           // The same name again after another function starts a function of its own.
           {0x1068, true, "add(int, int)", 0x1060, "/work/src/mul.cpp", 2, 2},
           {0xfff, false, "", 0, "", 0, 0},
           {0x1070, false, "", 0, "", 0, 0},
       }) {
    const AddressAnswer a = LookUpAddress(*file, c.address);
    EXPECT_EQ(std::tie(a.found, a.function, a.functionStart, a.file, a.startLine, a.endLine),
              std::tie(c.found, c.function, c.start, c.file, c.first, c.last))
        << std::hex << c.address;
    if (a.found) {
      EXPECT_EQ(a.offset, c.address - c.start);
    }
  }
}

TEST(ParseAddress, TakesHexadecimalWithOrWithoutPrefix) {
  EXPECT_EQ(ParseAddress("0x1a2C"), 0x1a2c);
  EXPECT_EQ(ParseAddress("1A2c"), 0x1a2c);
  EXPECT_EQ(ParseAddress("0XFFFFFFFFFFFFFFFF"), ~uint64_t{0});
  for (const char* bad : {"", "0x", "0x1g", "-1", "1 ", "10000000000000000"}) {
    EXPECT_FALSE(ParseAddress(bad)) << bad;
  }
}

TEST(ParseAddress, ReadsWhatHexWrites) {
  for (const auto& [value, text] : std::vector<std::pair<uint64_t, std::string>>{
           {0, "0x0"}, {0x1a2c, "0x1a2c"}, {~uint64_t{0}, "0xffffffffffffffff"}}) {
    EXPECT_EQ(Hex(value), text);
    EXPECT_EQ(ParseAddress(Hex(value)), value) << text;
  }
}

TEST(GnuBuildIdFromNotes, FindsTheGnuNoteInEitherByteOrder) {
  // A foreign note first, then the GNU build id of 5 bytes (its size needs padding).
  const std::vector<uint8_t> little = {
      4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0,   0,   'X', 'Y', 'Z',  0,    1,    2,    3,    4, 4, 0,
      0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 'G', 'N', 'U', 0,   0xde, 0xad, 0xbe, 0xef, 0x01, 0, 0, 0};
  EXPECT_EQ(GnuBuildIdFromNotes(little, false), "deadbeef01");
  const std::vector<uint8_t> big = {0, 0, 0, 4,   0,   0,   0, 2,    0,
                                    0, 0, 3, 'G', 'N', 'U', 0, 0xab, 0xcd};
  EXPECT_EQ(GnuBuildIdFromNotes(big, true), "abcd");
  EXPECT_EQ(GnuBuildIdFromNotes(big, false), "");  // sizes read the wrong way run past the end
  const std::vector<uint8_t> cut(big.begin(), big.end() - 1);
  EXPECT_EQ(GnuBuildIdFromNotes(cut, true), "");
}

}  // namespace
}  // namespace quelora::symbols
