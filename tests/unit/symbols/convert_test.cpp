// ConvertToFile and Convert on real shared objects built by tests/fixtures, and on damaged
// copies of them.
#include "symbols/convert.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

#include "llvm/Object/ObjectFile.h"
#include "symbols/demangler.hpp"
#include "symbols/elf_reader.hpp"
#include "symbols/writer.hpp"
#include "test_support.hpp"

namespace quelora::symbols {
namespace {

namespace fs = std::filesystem;
using testing::captureLog;
using testing::CollectingSink;
using testing::countLog;
using testing::fixture;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

#define REQUIRE_FIXTURE(path) \
  if (!fs::exists(path)) GTEST_SKIP() << "ELF fixture not built (needs clang-14 and lld): " << path

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> fields(const std::string& record) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t tab; (tab = record.find('\t', start)) != std::string::npos; start = tab + 1) {
    out.push_back(record.substr(start, tab - start));
  }
  out.push_back(record.substr(start));
  return out;
}

// The last line written to the log, without time stamp.
std::string lastLogLine(const std::string& log) {
  auto all = lines(log);
  if (all.empty()) return "";
  const std::string& l = all.back();
  size_t sp = l.find(' ');
  return sp == std::string::npos ? l : l.substr(sp + 1);
}

struct GoodFixture {
  const char* name;
  const char* format;
  const char* buildId;  // nullptr: any 32 hex digits
};

class ConvertToFileFixture : public ::testing::TestWithParam<GoodFixture> {};

TEST_P(ConvertToFileFixture, WritesTheSymbolFile) {
  const GoodFixture& f = GetParam();
  const std::string so = fixture(f.name);
  REQUIRE_FIXTURE(so);
  TempDir dir;
  ElfParseOption option{so, "arch-folder", dir / "out.sym", 0};
  std::string log;
  log = captureLog([&] { ASSERT_TRUE(ConvertToFile(option).has_value()); });
  EXPECT_EQ(countLog(log, "ERR", ""), 0) << log;
  EXPECT_EQ(countLog(log, "WRN", ""), 0) << log;

  auto text = lines(ReadFile(option.OutPath));
  ASSERT_GT(text.size(), 6u);
  EXPECT_EQ(text[0], "Version: 2.0.0");
  EXPECT_EQ(text[1], "Source File: " + so);
  EXPECT_EQ(text[2], "Arch: arch-folder");
  EXPECT_EQ(text[3], std::string("Format: ") + f.format);
  if (f.buildId != nullptr) {
    EXPECT_EQ(text[4], std::string("SHA-1: ") + f.buildId);
  } else {
    EXPECT_EQ(text[4].size(), std::string("SHA-1: ").size() + 32);
  }
  EXPECT_EQ(text[5], "File Type: Shared object file");

  std::vector<std::string> winpath;
  int helpers = 0;
  for (size_t i = 6; i < text.size(); ++i) {
    auto r = fields(text[i]);
    ASSERT_GE(r.size(), 4u) << text[i];
    EXPECT_NE(r[2], "zero_fn");  // size 0: never a record
    if (r[2] == "winpath_fn") winpath.push_back(r[3]);
    if (r[2] == "helper" && r[3].find("/src/quelora/") == 0) ++helpers;
    if (r.size() == 5 && r[2].rfind("_Z", 0) != 0) {
      EXPECT_EQ(r[4], r[2]) << text[i];
    }
  }
  // Both static helpers (one name in two units) get their own records.
  EXPECT_GE(helpers, 2);
  // The hand-written unit built on Windows: joined by the drive-letter rules, merged by address.
  EXPECT_EQ(winpath, (std::vector<std::string>{"C:\\build\\proj\\src\\main.c:10", "E:\\x\\y.h:10",
                                               "c:rel.h:15", "\\\\server\\share\\inc\\hdr.h:15",
                                               "C:\\build\\proj\\top.c:15",
                                               "C:\\build\\proj\\src\\main.c:9-12", "??:9"}));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConvertToFileFixture,
    ::testing::Values(
        GoodFixture{"x86_64-dwarf5.so", "ELFCLASS64", "445566778899aabbccddeeff01020304"},
        GoodFixture{"x86_64-dwarf4-gz.so", "ELFCLASS64", "ffeeddccbbaa99887766554433221100"},
        GoodFixture{"aarch64-dwarf5-gz.so", "ELFCLASS64", nullptr},
        GoodFixture{"aarch64be-dwarf4.so", "ELFCLASS64", nullptr},
        // 5-byte id: the last 16 bytes of the 21-byte section reach into the note header.
        GoodFixture{"armv7-dwarf4.so", "ELFCLASS32", "00000003000000474e55000a0b0c0d0e"},
        GoodFixture{"armv7-dwarf5-gz.so", "ELFCLASS32", nullptr}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return n;
    });

TEST(ConvertToFile, ShortBuildIdSectionGivesAnEmptyBuildId) {
  const std::string so = fixture("x86_64-shortid.so");
  REQUIRE_FIXTURE(so);
  TempDir dir;
  ElfParseOption option{so, "x86_64", dir / "s.sym", 0};
  ASSERT_TRUE(ConvertToFile(option).has_value());
  auto text = lines(ReadFile(option.OutPath));
  ASSERT_GE(text.size(), 7u);
  EXPECT_EQ(text[4], "SHA-1: ");
  EXPECT_NE(ReadFile(option.OutPath).find("\tshortid_fn\t/src/quelora/shortid.c:"),
            std::string::npos);
}

TEST(ConvertToFile, NoFunctionsGivesHeaderOnly) {
  const std::string so = fixture("x86_64-nofuncs.so");
  REQUIRE_FIXTURE(so);
  TempDir dir;
  ElfParseOption option{so, "x86_64", dir / "n.sym", -1};
  ASSERT_TRUE(ConvertToFile(option).has_value());
  EXPECT_EQ(lines(ReadFile(option.OutPath)).size(), 6u);
}

// Each failing input ends the conversion with its own log line (or none) and no file.
TEST(ConvertToFile, FailuresAndTheirLogLines) {
  TempDir dir;
  WriteFile(dir / "plain.txt", "not an elf file");
  ASSERT_EQ(::mkfifo((dir / "fifo.so").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* level;  // nullptr: nothing at INF or above
    std::string prefix;
  } cases[] = {
      {dir / "absent.so", "WRN", "elf file not found:" + (dir / "absent.so")},
      {dir / "plain.txt/x.so", "WRN",
       "open elf file error, filePath:" + (dir / "plain.txt/x.so") + ", error:open "},
      // Refused without waiting for a writer.
      {dir / "fifo.so", "WRN",
       "open elf file error, filePath:" + (dir / "fifo.so") + ", error:open " + (dir / "fifo.so") +
           ": not a regular file"},
      {dir.path().string(), "ERR",
       "read elf file error, filePath: " + dir.path().string() + ", error: read "},
      {dir / "plain.txt", "ERR",
       "read elf file error, filePath: " + (dir / "plain.txt") + ", error: bad magic number"},
      {fixture("x86_64-noid.so"), "ERR",
       "fail to read buildId, filePath:" + fixture("x86_64-noid.so") +
           ", error:no buildId section"},
      // After the information-level "fail to read symbols, ignore file." line.
      {fixture("x86_64-stripped.so"), "WRN",
       "no line information in " + fixture("x86_64-stripped.so") +
           ": build it with debug information and without stripping"},
      {fixture("x86_64-nodebug.so"), "WRN",
       "no line information in " + fixture("x86_64-nodebug.so") +
           ": build it with debug information and without stripping"},
  };
  for (const Case& c : cases) {
    if (c.path.find(QUELORA_ELF_FIXTURE_DIR) == 0 && !fs::exists(c.path)) continue;
    ElfParseOption option{c.path, "x86_64", dir / "out.sym", 0};
    std::string log =
        captureLog([&] { EXPECT_FALSE(ConvertToFile(option).has_value()) << c.path; });
    EXPECT_FALSE(fs::exists(option.OutPath)) << c.path;
    if (c.level == nullptr) {
      EXPECT_EQ(countLog(log, "INF", "") + countLog(log, "WRN", "") + countLog(log, "ERR", ""), 0)
          << log;
    } else {
      EXPECT_EQ(lastLogLine(log).rfind(std::string(c.level) + " [quelora-cli] " + c.prefix, 0), 0u)
          << c.path << "\n"
          << log;
    }
  }
}

// Offset and size of a section of an ELF64 little-endian file, found by name.
bool findSection(const std::string& elf, const std::string& name, size_t& offset, size_t& size) {
  auto rd = [&](size_t at, size_t n) {
    uint64_t v = 0;
    std::memcpy(&v, elf.data() + at, n);
    return v;
  };
  const size_t shoff = rd(0x28, 8), shentsize = rd(0x3a, 2), shnum = rd(0x3c, 2),
               shstrndx = rd(0x3e, 2);
  const size_t strOff = rd(shoff + shstrndx * shentsize + 0x18, 8);
  for (size_t i = 0; i < shnum; ++i) {
    const size_t sh = shoff + i * shentsize;
    if (std::strcmp(elf.data() + strOff + rd(sh, 4), name.c_str()) == 0) {
      offset = rd(sh + 0x18, 8);
      size = rd(sh + 0x20, 8);
      return true;
    }
  }
  return false;
}

TEST(ConvertToFile, DamagedDwarf) {
  const std::string so = fixture("x86_64-dwarf5.so");
  REQUIRE_FIXTURE(so);
  const std::string original = ReadFile(so);
  size_t info = 0, infoSize = 0, line = 0, lineSize = 0;
  ASSERT_TRUE(findSection(original, ".debug_info", info, infoSize));
  ASSERT_TRUE(findSection(original, ".debug_line", line, lineSize));
  uint32_t headerLength = 0;
  std::memcpy(&headerLength, original.data() + line + 8, 4);
  const size_t program = line + 12 + headerLength;  // DWARF 5, 32-bit format

  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    const char* level;
    const char* prefix;
  } cases[] = {
      {"unit length in the reserved range", info, std::string("\xf0\xff\xff\xff", 4), nullptr, ""},
      {"unknown abbreviation code", info + 12, "\x7f", "ERR", "fail to read DWARF, filePath:"},
      {"line table version 9", line + 4, std::string("\x09\x00", 2), "ERR",
       "fail to create DWARF lineReader, filePath:"},
      {"extended opcode whose length disagrees", program, std::string("\x00\x01\x02", 3), "ERR",
       "failed to read DWARF line entry, filePath:"},
      // The directory entry format's path form (line_strp) becomes an undefined form, which
      // LLVM 14 itself would crash on.
      {"undefined form in an entry format", line + 32, "\x3f", "ERR",
       "fail to create DWARF lineReader, filePath:"},
      // An empty directory format (its entries take no bytes) with 2^63-1 directories.
      {"empty directory format, directories in the billions", line + 30,
       std::string("\0\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 10), "ERR",
       "fail to create DWARF lineReader, filePath:"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string damaged = original;
    damaged.replace(c.at, c.bytes.size(), c.bytes);
    WriteFile(dir / "damaged.so", damaged);
    ElfParseOption option{dir / "damaged.so", "x86_64", dir / "out.sym", 0};
    std::string log =
        captureLog([&] { EXPECT_FALSE(ConvertToFile(option).has_value()) << c.what; });
    EXPECT_FALSE(fs::exists(option.OutPath)) << c.what;
    if (c.level == nullptr) {
      EXPECT_EQ(countLog(log, "INF", "") + countLog(log, "WRN", "") + countLog(log, "ERR", ""), 0)
          << c.what << "\n"
          << log;
    } else {
      EXPECT_EQ(lastLogLine(log).rfind(
                    std::string(c.level) + " [quelora-cli] " + c.prefix + option.FilePath, 0),
                0u)
          << c.what << "\n"
          << log;
    }
  }
}

// Units read in groups on several threads (here one unit a group, on four threads, names
// demangled beside) give what reading them one after another gives: the result, the log, the
// functions and the line table, on good files and on one damaged in its second unit.
TEST(ReadSymbolData, UnitGroupsOnThreadsGiveTheSequentialResult) {
  struct Input {
    std::string what;
    std::string bytes;
  };
  std::vector<Input> inputs;
  for (const char* name : {"x86_64-dwarf5.so", "x86_64-dwarf4-gz.so", "aarch64-dwarf5-gz.so",
                           "aarch64be-dwarf4.so", "armv7-dwarf4.so", "armv7-dwarf5-gz.so"}) {
    if (fs::exists(fixture(name))) inputs.push_back({name, ReadFile(fixture(name))});
  }
  if (inputs.empty()) GTEST_SKIP() << "ELF fixtures not built";
  const std::string original = ReadFile(fixture("x86_64-dwarf5.so"));
  size_t info = 0, infoSize = 0;
  ASSERT_TRUE(findSection(original, ".debug_info", info, infoSize));
  uint32_t firstLength = 0;
  std::memcpy(&firstLength, original.data() + info, 4);
  ASSERT_LT(4 + firstLength + 12, infoSize) << "a second unit";
  std::string damaged = original;
  damaged[info + 4 + firstLength + 12] = '\x7f';  // the second unit's first abbreviation code
  inputs.push_back({"second unit damaged", damaged});

  symbols::SetProvider(symbols::NewLLVMProvider());
  struct Outcome {
    bool ok;
    std::string error, log, functions, lines;
  };
  auto read = [](const std::string& bytes, uint64_t group_bytes) {
    ElfParseOption option{"/in/lib.so", "x86_64", "", 0};
    ElfSymbolData data;
    Outcome o;
    std::string log = captureLog([&] {
      auto r = ReadSymbolData(ElfBytes{bytes, false}, option, data, group_bytes);
      o.ok = r.has_value();
      if (!r) o.error = r.error().message();
    });
    for (const std::string& l : lines(log)) o.log += l.substr(l.find(' ') + 1) + "\n";
    for (const FuncInfo& f : data.functions) {
      o.functions += std::to_string(f.startAddress) + " " + std::string(f.name) + " " +
                     std::string(f.demangledName) + "\n";
    }
    for (const LineInfo& e : data.lines.Entries()) {
      o.lines += std::to_string(e.address) + " " + std::string(data.lines.FileName(e.file)) + " " +
                 std::to_string(e.startLineNo) + "-" + std::to_string(e.endLineNo) + "\n";
    }
    return o;
  };
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.what);
    const Outcome one = read(in.bytes, 0);
    const Outcome many = read(in.bytes, 1);  // a group per unit
    EXPECT_EQ(many.ok, one.ok);
    EXPECT_EQ(many.error, one.error);
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(many.functions, one.functions);
    EXPECT_EQ(many.lines, one.lines);
    if (in.what == "second unit damaged") {
      EXPECT_FALSE(one.ok);
      EXPECT_NE(one.log.find("ERR [quelora-cli] fail to read DWARF, filePath:/in/lib.so"),
                std::string::npos)
          << one.log;
    } else {
      EXPECT_TRUE(one.ok) << one.error;
      EXPECT_NE(one.lines, "");
    }
  }
  symbols::SetProvider(std::make_shared<symbols::NoDemangler>());
}

// A compressed section that claims a huge size is refused before anything allocates it.
TEST(ConvertToFile, CompressedSectionClaimingTooMuch) {
  const std::string so = fixture("x86_64-dwarf4-gz.so");
  REQUIRE_FIXTURE(so);
  std::string bytes = ReadFile(so);
  size_t info = 0, infoSize = 0;
  ASSERT_TRUE(findSection(bytes, ".debug_info", info, infoSize));
  const uint64_t huge = uint64_t{1} << 40;
  bytes.replace(info + 8, 8, reinterpret_cast<const char*>(&huge), 8);  // Elf64_Chdr::ch_size
  TempDir dir;
  WriteFile(dir / "bomb.so", bytes);
  ElfParseOption option{dir / "bomb.so", "x86_64", dir / "out.sym", 0};
  std::string log = captureLog([&] {
    auto r = ConvertToFile(option);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message().find("compressed section .debug_info claims 1099511627776 bytes"),
              std::string::npos)
        << r.error().message();
  });
  EXPECT_EQ(countLog(log, "INF", "") + countLog(log, "WRN", "") + countLog(log, "ERR", ""), 0)
      << log;
  EXPECT_FALSE(fs::exists(option.OutPath));
}

// Relocatable objects whose debug relocations cannot be read: LLVM would end the process
// while relocating (found by fuzzing); the line reader refuses them instead.
TEST(ConvertToFile, UnreadableDebugRelocations) {
  const std::string path = fixture("obj/x86_64-dwarf5/math.o");
  REQUIRE_FIXTURE(path);
  const std::string original = ReadFile(path);
  size_t rela = 0, size = 0;
  ASSERT_TRUE(findSection(original, ".rela.debug_info", rela, size));
  ASSERT_GE(size, 24u);
  // The section header of .rela.debug_info (ELF64: e_shoff at 0x28, 64-byte headers).
  uint64_t shoff = 0;
  std::memcpy(&shoff, original.data() + 0x28, 8);
  size_t header = 0;
  for (size_t at = shoff; at + 64 <= original.size(); at += 64) {
    uint64_t offset = 0;
    std::memcpy(&offset, original.data() + at + 0x18, 8);
    if (offset == rela) header = at;
  }
  ASSERT_NE(header, 0u);
  // The symbol the first relocation names (ELF64: r_info's upper half, 24-byte symbols).
  size_t symtab = 0, symtab_size = 0;
  ASSERT_TRUE(findSection(original, ".symtab", symtab, symtab_size));
  uint32_t first_symbol = 0;
  std::memcpy(&first_symbol, original.data() + rela + 12, 4);
  ASSERT_LT(size_t{first_symbol} * 24 + 24, symtab_size + 1);
  const size_t symbol = symtab + size_t{first_symbol} * 24;
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"entry size", header + 0x38, std::string("\x20", 1), "invalid sh_entsize"},
      {"symbol index", rela + 12, std::string("\x00\xff\xff\x7f", 4),
       "relocation names symbol 2147483392 of "},
      // A section symbol of no section: LLVM would read a section header past the table
      // (found by fuzzing).
      {"section symbol of no section", symbol + 4, std::string("\x03\x00\x00\x00", 4),
       "relocation names section symbol "},
  };
  for (const Case& c : cases) {
    std::string bytes = original;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    // The line reader itself: the object has no build id, which the walk asks for first.
    auto obj = llvm::object::ObjectFile::createELFObjectFile(
        llvm::MemoryBufferRef(llvm::StringRef(bytes.data(), bytes.size()), "bad.o"), true);
    ASSERT_TRUE(static_cast<bool>(obj)) << c.what;
    LineTable table;
    captureLog([&] {
      auto r = ReadDwarfLines(**obj, ElfBytes{bytes, false}, "bad.o", table);
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
    });
  }
}

// A GNU-style ".zdebug" section ("ZLIB" and a big-endian 64-bit size) is held to the same
// bound; the size is read whole. Made by renaming ".comment", a name of the same length.
TEST(ConvertToFile, GnuCompressedSectionClaimingTooMuch) {
  const std::string so = fixture("x86_64-dwarf5.so");
  REQUIRE_FIXTURE(so);
  std::string bytes = ReadFile(so);
  size_t comment = 0, commentSize = 0;
  ASSERT_TRUE(findSection(bytes, ".comment", comment, commentSize));
  ASSERT_GE(commentSize, 12u);
  const size_t name = bytes.find(std::string(".comment\0", 9));
  ASSERT_NE(name, std::string::npos);
  bytes.replace(name, 8, ".zdebugx");
  bytes.replace(comment, 12, std::string("ZLIB\x01\x00\x00\x00\x00\x00\x00\x02", 12));
  TempDir dir;
  WriteFile(dir / "bomb.so", bytes);
  ElfParseOption option{dir / "bomb.so", "x86_64", dir / "out.sym", 0};
  captureLog([&] {
    auto r = ConvertToFile(option);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(
        r.error().message().find("compressed section .zdebugx claims 72057594037927938 bytes"),
        std::string::npos)
        << r.error().message();
  });
}

// Some producers leave the last sequence of a line table without its end marker; its rows
// are still good, so the file converts.
TEST(ConvertToFile, LastLineSequenceWithoutEndMarker) {
  const std::string so = fixture("x86_64-dwarf5.so");
  REQUIRE_FIXTURE(so);
  std::string bytes = ReadFile(so);
  size_t line = 0, lineSize = 0;
  ASSERT_TRUE(findSection(bytes, ".debug_line", line, lineSize));
  uint32_t unitLength = 0;
  std::memcpy(&unitLength, bytes.data() + line, 4);
  const size_t end = line + 4 + unitLength;
  // DW_LNE_end_sequence (0, length 1, 1) ends the table; three DW_LNS_copy take its place.
  ASSERT_EQ(bytes.substr(end - 3, 3), std::string("\x00\x01\x01", 3));
  bytes.replace(end - 3, 3, "\x01\x01\x01");
  TempDir dir;
  WriteFile(dir / "open.so", bytes);
  ElfParseOption option{dir / "open.so", "x86_64", dir / "out.sym", 0};
  std::string log = captureLog([&] {
    auto r = ConvertToFile(option);
    EXPECT_TRUE(r.has_value()) << r.error().message();
  });
  EXPECT_EQ(countLog(log, "WRN", "") + countLog(log, "ERR", ""), 0) << log;
  EXPECT_NE(ReadFile(option.OutPath).find(".c:"), std::string::npos);
}

// Truncated files and random bytes behind an ELF header never crash; every failure is one
// of the logged ones.
TEST(ConvertToFile, TruncatedAndRandomInputs) {
  const std::string so = fixture("armv7-dwarf5-gz.so");
  REQUIRE_FIXTURE(so);
  const std::string original = ReadFile(so);
  std::vector<std::string> inputs;
  for (size_t len : {size_t{0}, size_t{3}, size_t{16}, size_t{52}, size_t{200}, original.size() / 3,
                     original.size() / 2, original.size() - 40, original.size() - 1}) {
    inputs.push_back(original.substr(0, len));
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 30; ++i) {
    std::string bytes = std::string(
                            "\x7f"
                            "ELF",
                            4) +
                        char(1 + i % 2) + char(1 + (i / 2) % 2) + '\x01';
    bytes.resize(64 + rng() % 4096);
    for (size_t k = 7; k < bytes.size(); ++k) bytes[k] = static_cast<char>(rng());
    inputs.push_back(bytes);
    std::string flipped = original;  // a valid file with a few random bytes changed
    for (int k = 0; k < 8; ++k) flipped[rng() % flipped.size()] = static_cast<char>(rng());
    inputs.push_back(flipped);
  }
  TempDir dir;
  for (size_t i = 0; i < inputs.size(); ++i) {
    WriteFile(dir / "in.so", inputs[i]);
    ElfParseOption option{dir / "in.so", "armeabi-v7a", dir / "out.sym", 0};
    std::string log;
    bool ok = false;
    log = captureLog([&] { ok = ConvertToFile(option).has_value(); });
    EXPECT_EQ(ok, fs::exists(option.OutPath)) << "input " << i;
    fs::remove(option.OutPath);
  }
}

// Convert streams into a sink the bytes ConvertToFile writes to the file, with their exact
// size promised to Begin and each run's checksum. With names demangled and without.
TEST(Convert, SinkGetsWhatConvertToFileWrites) {
  TempDir dir;
  int converted = 0;
  for (bool demangle : {false, true}) {
    if (demangle) symbols::SetProvider(symbols::NewLLVMProvider());
    for (const char* name :
         {"x86_64-dwarf5.so", "x86_64-dwarf4-gz.so", "aarch64-dwarf5-gz.so", "aarch64be-dwarf4.so",
          "armv7-dwarf4.so", "armv7-dwarf5-gz.so", "x86_64-shortid.so", "x86_64-nofuncs.so"}) {
      SCOPED_TRACE(std::string(name) + (demangle ? ", demangled" : ""));
      if (!fs::exists(fixture(name))) continue;
      ElfParseOption option{fixture(name), "arch", dir / "out.sym", 0};
      CollectingSink sink;
      std::string log = captureLog([&] {
        ASSERT_TRUE(ConvertToFile(option).has_value());
        ASSERT_TRUE(Convert(option, sink).has_value());
        SymbolFileSink again(dir / "again.sym");
        ASSERT_TRUE(Convert(option, again).has_value());
        again.Finish();
      });
      EXPECT_EQ(countLog(log, "WRN", "") + countLog(log, "ERR", ""), 0) << log;
      const std::string file = ReadFile(option.OutPath);
      EXPECT_TRUE(sink.bytes == file) << sink.bytes.size() << " bytes, file " << file.size();
      EXPECT_EQ(sink.begun, std::vector<uint64_t>{file.size()});
      EXPECT_EQ(sink.bad_crcs, 0);
      EXPECT_EQ(ReadFile(dir / "again.sym"), file);
      ++converted;
    }
  }
  symbols::SetProvider(std::make_shared<symbols::NoDemangler>());
  if (converted == 0) GTEST_SKIP() << "ELF fixtures not built";
}

// A sink failure is returned unlogged and ends the writing (a failed Begin gets no Write);
// a reading failure is logged and never reaches Begin.
TEST(Convert, FailuresOfTheSinkAndOfTheReading) {
  const std::string so = fixture("x86_64-dwarf5.so");
  REQUIRE_FIXTURE(so);
  struct Case {
    bool fail_begin;
    int fail_write;
    const char* error;
  } cases[] = {
      {true, -1, "begin refused"}, {false, 0, "write refused"}, {false, 1, "write refused"}};
  for (const Case& c : cases) {
    CollectingSink sink;
    sink.fail_begin = c.fail_begin;
    sink.fail_write = c.fail_write;
    std::string log = captureLog([&] {
      auto r = Convert(ElfParseOption{so, "x86_64", "", 0}, sink);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
    });
    EXPECT_EQ(countLog(log, "WRN", "") + countLog(log, "ERR", ""), 0) << log;
    EXPECT_EQ(sink.begun.size(), 1u);
    EXPECT_EQ(sink.writes, c.fail_write + 1) << c.error << " at " << c.fail_write;
  }
  TempDir dir;
  CollectingSink sink;
  std::string log = captureLog([&] {
    EXPECT_FALSE(Convert(ElfParseOption{dir / "absent.so", "x86_64", "", 0}, sink).has_value());
  });
  EXPECT_EQ(countLog(log, "WRN", "elf file not found:" + (dir / "absent.so")), 1) << log;
  EXPECT_TRUE(sink.begun.empty());
  EXPECT_EQ(sink.writes, 0);
}

// The symbol file cannot be created, or writing it fails (the file-size limit): the
// conversion still succeeds and the failure is logged. The write runs in a fresh copy of the
// test program, so the limit touches nothing else.
TEST(ConvertToFileDeathTest, SymbolFileFailuresAreLoggedOnly) {
  const std::string so = fixture("x86_64-dwarf5.so");
  REQUIRE_FIXTURE(so);
  TempDir dir;
  ElfParseOption unopenable{so, "x86_64", dir / "missing/out.sym", 0};
  std::string log = captureLog([&] { EXPECT_TRUE(ConvertToFile(unopenable).has_value()); });
  EXPECT_EQ(countLog(log, "ERR", "open symbol output file error:open " + unopenable.OutPath), 1)
      << log;

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("NO_COLOR", "1", 1);
  const ElfParseOption option{so, "x86_64", dir / "out.sym", 0};
  EXPECT_EXIT(
      {
        logger::InitLog("info", false);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = 2048;  // under the file, over the captured log (also a file)
        limit.rlim_max = RLIM_INFINITY;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool ok = ConvertToFile(option).has_value();
        struct stat st {};
        const bool cut = ::stat(option.OutPath.c_str(), &st) == 0 && st.st_size == 2048;
        fs::remove_all(dir.path());  // _Exit skips the destructor
        std::_Exit(ok && cut ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\n[^\n]* ERR \\[quelora-cli\\] writeLine error:write [^\n]*: file too large\n"
      "[^\n]* ERR \\[quelora-cli\\] flush writer error: write [^\n]*: file too large\n$");
}

}  // namespace
}  // namespace quelora::symbols
