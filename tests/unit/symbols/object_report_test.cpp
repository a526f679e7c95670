// The report of the `symbols` command, with its results and error lines written to one stream
// so that their order shows: where each file's error line stands, what a failed file leaves
// out of the text and of the JSON list, and what stops the report before it starts.
#include "symbols/object_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace quelora::symbols {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::TempDir;
using testing::WriteFile;

void errorLine(std::ostream& err, std::string_view text) { err << "E:" << text << "\n"; }

// `text` with every "{d}" replaced by `dir`.
std::string inDir(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

// A symbol file with a function whose record repeats its stored name (demangled for the
// report), a range of lines, a function without line information, and compiler-made code:
// a record of line 0 alone and one whose rows run from line 0 to line 9.
constexpr const char* kSymbolFile =
    "Version: 2.0.0\n"
    "Arch: x86_64\n"
    "1000\t1010\t_Z3addii\t/src/math.cpp:3\n"
    "1010\t1020\t_Z3addii\t/src/math.cpp:4-6\tadd(int, int)\n"
    "1020\t1030\tplain\t??:0\tplain\n"
    "1030\t1034\tmerged\t/src/u.c:0\tmerged\n"
    "1034\t1040\tnext\t/src/u.c:0-9\tnext\n";

TEST(SymbolsReport, AddressesOfEachFileInOrder) {
  TempDir dir;
  WriteFile(dir / "a.symbol", kSymbolFile);
  WriteFile(dir / "notes.txt", "hello\n");
  WriteFile(dir / "bad.symbol", "Version: 2\n1000\tzz\tf\t??:0\n");
  WriteFile(dir / "empty.so", "");
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> addresses;
    bool json;
    std::string want;  // results and error lines as they were written, "{d}" the directory
    int failed;
  } cases[] = {
      {"text",
       {"a.symbol"},
       {"1000", "0x1014", "1024", "FFF"},
       false,
       "{d}/a.symbol\n"
       "  0x1000  add(int, int) (0x1000+0x0)  /src/math.cpp:3\n"
       "  0x1014  add(int, int) (0x1000+0x14)  /src/math.cpp:4-6\n"
       "  0x1024  plain (0x1020+0x4)  ??:0\n"
       "  0xfff  no function\n",
       0},
      {"error lines stand between the files",
       {"notes.txt", "a.symbol", "bad.symbol"},
       {"1000"},
       false,
       "E:{d}/notes.txt: not a symbol file: line 1 is no header line\n"
       "{d}/a.symbol\n"
       "  0x1000  add(int, int) (0x1000+0x0)  /src/math.cpp:3\n"
       "E:{d}/bad.symbol: not a symbol file: line 2 is no symbol record\n",
       2},
      {"json: a failed file has no record, a function without lines no file and line",
       {"a.symbol", "notes.txt"},
       {"1014", "1024", "0"},
       true,
       "E:{d}/notes.txt: not a symbol file: line 1 is no header line\n"
       "[\n"
       "  {\"path\": \"{d}/a.symbol\", \"address\": \"0x1014\", \"function\": \"add(int, int)\", "
       "\"name\": \"_Z3addii\", \"start\": \"0x1000\", \"offset\": 20, "
       "\"file\": \"/src/math.cpp\", \"line\": \"4-6\"},\n"
       "  {\"path\": \"{d}/a.symbol\", \"address\": \"0x1024\", \"function\": \"plain\", "
       "\"name\": \"plain\", \"start\": \"0x1020\", \"offset\": 4, \"file\": null, "
       "\"line\": null},\n"
       "  {\"path\": \"{d}/a.symbol\", \"address\": \"0x0\", \"function\": null, \"name\": null, "
       "\"start\": null, \"offset\": null, \"file\": null, \"line\": null}\n"
       "]\n",
       1},
      {"json: no file read",
       {"notes.txt"},
       {"1"},
       true,
       "E:{d}/notes.txt: not a symbol file: line 1 is no header line\n[]\n",
       1},
      {"line 0 is no line; rows from 0 to a line hold that line",
       {"a.symbol"},
       {"1030", "1034"},
       true,
       "[\n"
       "  {\"path\": \"{d}/a.symbol\", \"address\": \"0x1030\", \"function\": \"merged\", "
       "\"name\": \"merged\", \"start\": \"0x1030\", \"offset\": 0, \"file\": null, "
       "\"line\": null},\n"
       "  {\"path\": \"{d}/a.symbol\", \"address\": \"0x1034\", \"function\": \"next\", "
       "\"name\": \"next\", \"start\": \"0x1034\", \"offset\": 0, \"file\": \"/src/u.c\", "
       "\"line\": \"9\"}\n"
       "]\n",
       0},
      {"the same as text",
       {"a.symbol"},
       {"1034"},
       false,
       "{d}/a.symbol\n"
       "  0x1034  next (0x1034+0x0)  /src/u.c:9\n",
       0},
      {"an empty file is no symbol file",
       {"empty.so"},
       {"1"},
       false,
       "E:{d}/empty.so: not a symbol file: the file is empty\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (const std::string& f : c.files) paths.push_back(dir / f);
    ReportOptions options;
    options.addresses = c.addresses;
    options.json = c.json;
    std::ostringstream both;
    auto outcome = ReportObjects(paths, options, both, both, errorLine);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(both.str(), inDir(c.want, dir.path().string()));
    EXPECT_EQ(outcome->failed_files, c.failed);
  }
}

// What stops the report before any file is read: an address that is not hexadecimal, an
// output directory that cannot be made.
TEST(SymbolsReport, RefusedBeforeAnyFile) {
  TempDir dir;
  WriteFile(dir / "a.symbol", kSymbolFile);
  WriteFile(dir / "in-the-way", "");
  ReportOptions bad_address;
  bad_address.addresses = std::vector<std::string>{"1000", "0xzz"};
  ReportOptions bad_output;
  bad_output.output_dir = dir / "in-the-way/out";
  const std::pair<ReportOptions, std::string> cases[] = {
      {bad_address, "--address 0xzz is not a hexadecimal address"},
      {bad_output, dir / "in-the-way"},  // a part of the error
  };
  for (const auto& [options, error] : cases) {
    std::ostringstream both;
    auto outcome = ReportObjects({dir / "a.symbol"}, options, both, both, errorLine);
    ASSERT_FALSE(outcome) << error;
    EXPECT_NE(outcome.error().message().find(error), std::string::npos)
        << outcome.error().message();
    EXPECT_EQ(both.str(), "");
  }
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l.starts_with(prefix)) out.push_back(l);
  }
  return out;
}

// A text report parts the summaries it shows by one empty line, none before the first even
// after an error line.
TEST(SymbolsReport, SummariesPartedByOneEmptyLine) {
  const std::string good = fixture("x86_64-dwarf5.so");
  if (!fs::exists(good)) GTEST_SKIP() << "ELF fixtures not built";
  TempDir dir;
  WriteFile(dir / "notes.txt", "not an object\n");
  const std::string notes = dir / "notes.txt";
  std::ostringstream both;
  auto outcome = ReportObjects({notes, good, good}, {}, both, both, errorLine);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->failed_files, 1);
  const std::string text = both.str();
  ASSERT_TRUE(text.starts_with("E:" + notes + ": not an ELF file\n" + good + "\n  class:")) << text;
  const size_t gap = text.find("\n\n");
  ASSERT_NE(gap, std::string::npos) << text;
  EXPECT_TRUE(text.substr(gap + 2).starts_with(good + "\n  class:")) << text;
  EXPECT_EQ(text.find("\n\n", gap + 1), std::string::npos) << text;
  EXPECT_FALSE(text.ends_with("\n\n")) << text;
}

// An object whose symbol file cannot be written is shown (text) or listed (JSON) all the same,
// after its error line, with the error and without a symbol file.
TEST(SymbolsReport, ObjectWithoutSymbolFileIsShownWithItsError) {
  const std::string good = fixture("x86_64-dwarf5.so");
  const std::string nodebug = fixture("x86_64-nodebug.so");
  if (!fs::exists(good) || !fs::exists(nodebug)) GTEST_SKIP() << "ELF fixtures not built";
  TempDir dir;
  const std::string written = dir / "out/x86_64-dwarf5.symbol";
  const std::string no_symbols = nodebug + ": no symbol file written: ";
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    ReportOptions options;
    options.output_dir = dir / "out";
    options.json = json;
    std::ostringstream both;
    auto outcome = ReportObjects({nodebug, good}, options, both, both, errorLine);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->failed_files, 1);
    EXPECT_TRUE(fs::exists(written));
    EXPECT_FALSE(fs::exists(dir / "out/x86_64-nodebug.symbol"));
    const std::string text = both.str();
    ASSERT_TRUE(text.starts_with("E:" + no_symbols)) << text;
    if (!json) {
      EXPECT_EQ(linesStarting(text, nodebug), std::vector<std::string>{nodebug}) << text;
      EXPECT_EQ(linesStarting(text, "  symbol file: "),
                std::vector<std::string>{"  symbol file: " + written});
      continue;
    }
    const auto records = linesStarting(text, "  {");
    ASSERT_EQ(records.size(), 2u) << text;
    EXPECT_TRUE(records[0].starts_with("  {\"path\": \"" + nodebug + "\", \"class\"")) << text;
    EXPECT_NE(records[0].find(", \"error\": \"" + no_symbols), std::string::npos) << text;
    EXPECT_EQ(records[0].find("symbolFile"), std::string::npos) << text;
    EXPECT_NE(records[1].find(", \"symbolFile\": \"" + written + "\"}"), std::string::npos) << text;
    EXPECT_EQ(records[1].find("\"error\""), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quelora::symbols
