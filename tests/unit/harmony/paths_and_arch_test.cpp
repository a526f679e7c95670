// Where a path argument points, and the ELF machine against its architecture folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harmony/driver.hpp"
#include "harmony/jobs.hpp"
#include "support/test_files.hpp"

namespace quelora::harmony {
namespace {

namespace fs = std::filesystem;

TEST(ResolveArgPath, WorkingDirectoryFirstThenBesideTheProgram) {
  testsupport::TempDir tmp;
  const fs::path cwd = fs::path(tmp.path()) / "work", prog = fs::path(tmp.path()) / "bin";
  fs::create_directories(cwd / "both");
  fs::create_directories(cwd / "here");
  fs::create_directories(prog / "both");
  fs::create_directories(prog / "there");
  auto beside = [&](const char* p) { return std::optional<std::string>((prog / p).string()); };
  EXPECT_EQ(ResolveArgPath("both", cwd.string(), beside("both")), (cwd / "both").string());
  EXPECT_EQ(ResolveArgPath("here", cwd.string(), beside("here")), (cwd / "here").string());
  EXPECT_EQ(ResolveArgPath("there", cwd.string(), beside("there")), (prog / "there").string());
  // Nowhere: the working directory's path, so that messages name what the user meant.
  EXPECT_EQ(ResolveArgPath("gone", cwd.string(), beside("gone")), (cwd / "gone").string());
  EXPECT_EQ(ResolveArgPath("gone", cwd.string(), std::nullopt), (cwd / "gone").string());
  EXPECT_EQ(ResolveArgPath("/abs/x", cwd.string(), beside("x")), "/abs/x");
}

// The first 20 bytes of an ELF header: class, byte order and e_machine.
std::string elfHead(unsigned machine, bool big_endian) {
  std::string h(20, '\0');
  h[0] = 0x7f, h[1] = 'E', h[2] = 'L', h[3] = 'F', h[4] = 2, h[5] = big_endian ? 2 : 1;
  h[big_endian ? 19 : 18] = static_cast<char>(machine & 0xff);
  h[big_endian ? 18 : 19] = static_cast<char>(machine >> 8);
  return h;
}

TEST(ArchMismatch, NamesTheMachineWhenTheFolderDiffers) {
  testsupport::TempDir tmp;
  struct Case {
    std::string head;
    const char* arch;
    std::optional<std::string> want;
  } cases[] = {
      {elfHead(183, false), "arm64-v8a", std::nullopt},
      {elfHead(40, false), "armeabi-v7a", std::nullopt},
      {elfHead(62, false), "x86_64", std::nullopt},
      {elfHead(62, false), "arm64-v8a", "x86-64"},
      {elfHead(183, true), "x86_64", "AArch64"},
      {elfHead(8, false), "arm64-v8a", "machine 8"},
      {"not an ELF file at all", "arm64-v8a", std::nullopt},
      {"\x7f"
       "ELF",
       "arm64-v8a", std::nullopt},  // too short to tell
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path so = fs::path(tmp.path()) / ("lib" + std::to_string(i++) + ".so");
    std::ofstream(so, std::ios::binary) << c.head;
    EXPECT_EQ(detail::ArchMismatch(so.string(), c.arch), c.want) << so << " " << c.arch;
  }
  EXPECT_EQ(detail::ArchMismatch(tmp / "missing.so", "x86_64"), std::nullopt);
}

}  // namespace
}  // namespace quelora::harmony
