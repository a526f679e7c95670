#include "bundle/upload_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quelora::bundle {
namespace {

namespace fs = std::filesystem;

class PrepareUploadOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("quelora-upload-check-" +
           std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    opt.Platform = "harmonyosnext";
    opt.Output = (dir / "out").string();
  }
  void TearDown() override { fs::remove_all(dir); }

  Result<void> prepare() {
    if (auto r = CheckPlatform(opt); !r) return r;
    return PrepareUploadOption(opt, resolve);
  }

  fs::path dir;
  bundle::UploadOption opt;
  std::vector<std::string> resolved;
  PathResolver resolve = [this](const std::string& name) -> Result<std::string> {
    resolved.push_back(name);
    return "/opt/quelora/" + name;
  };
};

TEST_F(PrepareUploadOptionTest, PlatformIsCaseInsensitiveAndOnlyHarmonyOsNext) {
  for (const char* ok : {"harmonyosnext", "HarmonyOSNext", "HARMONYOSNEXT"}) {
    opt.Platform = ok;
    ASSERT_TRUE(prepare()) << ok;
    EXPECT_EQ(opt.Platform, "harmonyosnext");
  }
  for (const char* bad : {"", "android", "harmonyos", " harmonyosnext"}) {
    opt.Platform = bad;
    auto r = prepare();
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "platform not supported");
  }
}

TEST_F(PrepareUploadOptionTest, OutputMayNotBeAFileAndDefaultsBesideTheProgram) {
  std::ofstream(dir / "file.zip") << "x";
  opt.Output = (dir / "file.zip").string();
  auto r = prepare();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "output cannot be a file");

  for (const fs::path& kept : {dir, dir / "not-yet", fs::path("relative/out")}) {
    opt.Output = kept.string();
    ASSERT_TRUE(prepare());
    EXPECT_EQ(opt.Output, kept.string());
  }
  EXPECT_TRUE(resolved.empty());

  opt.Output.clear();
  ASSERT_TRUE(PrepareUploadOption(opt, resolve, [](const std::string& d) {
    return d == "/opt/quelora";  // QueloraSymbol does not exist yet: its folder decides
  }));
  EXPECT_EQ(opt.Output, "/opt/quelora/QueloraSymbol");
  EXPECT_EQ(resolved, std::vector<std::string>{"QueloraSymbol"});

  // An installed program's folder is not writable: the working directory takes the output.
  opt.Output.clear();
  ASSERT_TRUE(PrepareUploadOption(opt, resolve, [](const std::string&) { return false; }));
  EXPECT_EQ(opt.Output, (fs::current_path() / "QueloraSymbol").string());

  // A package's place, writable or not (root), is no place for bundles; an unpacked program's
  // folder is, wherever it lies.
  const std::pair<std::string, bool> places[] = {
      {"/usr/bin", false},
      {"/usr/local/bin", false},
      {"/bin", false},
      {"/srv/app/node_modules/@quelora/cli-linux-x64/bin", false},
      {"/srv/node_modules/quelora-cli/node_modules/@quelora/cli-linux-arm64/bin", false},
      {"/opt/quelora-cli-1.0.0-linux-x86_64/bin", true},
      {"/usr/bin/tools", true},
      {"/home/me/my_node_modules/bin", true},
  };
  for (const auto& [place, beside] : places) {
    opt.Output.clear();
    resolve = [&](const std::string& name) -> Result<std::string> { return place + "/" + name; };
    ASSERT_TRUE(PrepareUploadOption(opt, resolve, [](const std::string&) { return true; }));
    EXPECT_EQ(opt.Output,
              beside ? place + "/QueloraSymbol" : (fs::current_path() / "QueloraSymbol").string())
        << place;
  }

  opt.Output.clear();
  resolve = [](const std::string&) -> Result<std::string> { return Fail("no executable path"); };
  r = prepare();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no executable path");
}

TEST_F(PrepareUploadOptionTest, ChecksComeInOrder) {
  std::ofstream(dir / "file.zip") << "x";
  opt.Output = (dir / "file.zip").string();
  opt.Platform = "ios";
  EXPECT_EQ(prepare().error().message(), "platform not supported");
  opt.Platform = "harmonyosnext";
  EXPECT_EQ(prepare().error().message(), "output cannot be a file");
}

TEST_F(PrepareUploadOptionTest, KindSelectionAndNumericDefaults) {
  struct Case {
    bool sm, nc, sym;
    bool want_sm, want_nc, want_sym;
  } cases[] = {
      {false, false, false, true, true, true},
      {true, false, false, true, false, false},
      {true, false, true, true, false, true},
      {false, true, false, false, true, false},
  };
  for (const auto& c : cases) {
    opt.SourceMap = c.sm, opt.NameCache = c.nc, opt.Symbol = c.sym;
    ASSERT_TRUE(prepare());
    EXPECT_EQ(opt.SourceMap, c.want_sm);
    EXPECT_EQ(opt.NameCache, c.want_nc);
    EXPECT_EQ(opt.Symbol, c.want_sym);
  }

  struct Numbers {
    int64_t batch, retries, want_batch, want_retries;
  } numbers[] = {
      {0, 0, 4096, 0},
      {-5, -3, 4096, 0},
      {1, 1, 1, 1},
      {100, 7, 100, 7},
  };
  for (const auto& n : numbers) {
    opt.DemangleBatchSize = n.batch;
    opt.UploadRetries = n.retries;
    ASSERT_TRUE(prepare());
    EXPECT_EQ(opt.DemangleBatchSize, n.want_batch) << n.batch;
    EXPECT_EQ(opt.UploadRetries, n.want_retries) << n.retries;
  }
}

}  // namespace
}  // namespace quelora::bundle
