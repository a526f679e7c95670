// InitConfig / LoadConfig / WriteConfig against the real working directory, environment and
// log output.
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "config/config_file.hpp"
#include "config/global_flags.hpp"
#include "logger/logger.hpp"
#include "test_env.hpp"

namespace quelora::config {
namespace {

using testing::ReadFile;
using testing::ScratchDir;

const char* const kManagedVars[] = {"HOME",
                                    "USERPROFILE",
                                    "HOMEDRIVE",
                                    "HOMEPATH",
                                    "BASE.BEACON",
                                    "BASE.PRODUCT_TYPE",
                                    "BASE.APP_NAME",
                                    "BASE.APP_TOKEN",
                                    "AUTH.TOKEN",
                                    "QUELORA_BEACON",
                                    "QUELORA_TOKEN",
                                    "QUELORA_APP_TOKEN",
                                    "QUELORA_PRODUCT_TYPE",
                                    "QUELORA_CONFIG"};

const char kFull[] =
    "[base]\nbeacon = 'http://file-beacon'\nproduct_type = 'web'\napp_token = 'file-app'\n"
    "[auth]\ntoken = 'file-token'\n";

// Runs each test in scratch/work with HOME at scratch/home, and restores the process state.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NO_COLOR", "1", 1);
    logger::InitLog("debug", false);
    old_cwd_ = std::filesystem::current_path();
    for (const char* v : kManagedVars) {
      if (const char* s = std::getenv(v)) saved_[v] = s;
      ::unsetenv(v);
    }
    work_ = dir_.Mkdir("work");
    home_ = dir_.Mkdir("home");
    ::setenv("HOME", home_.c_str(), 1);
    std::filesystem::current_path(work_);
    ConfigPath.clear();
    GlobalFlags = {};
    GlobalConfig.reset();
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    for (const char* v : kManagedVars) ::unsetenv(v);
    for (const auto& [k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
    ConfigPath.clear();
    GlobalFlags = {};
    GlobalConfig.reset();
  }

  struct Outcome {
    std::optional<std::string> error;
    std::vector<std::string> log;  // "LVL message", without the line of sources
    std::string sources;           // the debug line that says where each setting came from
    std::string raw;
  };
  // InitConfig then LoadConfig, with the log lines they write.
  Outcome load() {
    ::testing::internal::CaptureStderr();
    Outcome out;
    auto r = InitConfig();
    if (r) r = LoadConfig();
    if (!r) out.error = r.error().message();
    out.raw = ::testing::internal::GetCapturedStderr();
    static const std::regex line(R"(^\S+ (DBG|INF|WRN|ERR) \[quelora-cli\] (.*)$)");
    std::istringstream in(out.raw);
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      if (!std::regex_match(l, m, line)) continue;
      if (m[2].str().starts_with("settings: ")) {
        out.sources = m[2].str();
      } else {
        out.log.push_back(m[1].str() + " " + m[2].str());
      }
    }
    return out;
  }

  ScratchDir dir_;
  std::filesystem::path work_, home_, old_cwd_;
  std::map<std::string, std::string> saved_;
};

const std::vector<std::string> kAllMissing = {
    "ERR [Config Error] Beacon lost, use `--beacon=<Beacon>` flags or add `beacon` in config "
    "file.",
    "ERR [Config Error] AppToken lost, use `--app-token=<AppToken>` flags or add `app_token` in "
    "config file.",
    "ERR [Config Error] ProductType lost, use `--product-type=<ProductType>` flags or add "
    "`product_type` in config file.",
    "ERR [Config Error] Token lost, use `--token=<Token>` flags or add `token` in config file.",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ConfigTest, NoFileNoFlagsReportsEverySettingInOrder) {
  auto out = load();
  EXPECT_EQ(out.error, "config is invalid");
  EXPECT_EQ(out.log, concat({"DBG config file not found"}, kAllMissing));
  ASSERT_TRUE(GlobalConfig.has_value());
}

TEST_F(ConfigTest, FlagsAloneAreEnough) {
  GlobalFlags = {"t", "http://b", "web", "a", ""};
  auto out = load();
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(out.log, std::vector<std::string>{"DBG config file not found"});
  EXPECT_EQ(out.sources,
            "settings: beacon from the flag --beacon, product type from the flag "
            "--product-type, app token from the flag --app-token, access token from "
            "the flag --token");
  EXPECT_EQ(GlobalConfig->Base.Beacon, "http://b");
  EXPECT_EQ(GlobalConfig->Base.ProductType, "web");
  EXPECT_EQ(GlobalConfig->Base.AppToken, "a");
  EXPECT_EQ(GlobalConfig->Auth.Token, "t");
}

TEST_F(ConfigTest, WorkingDirectoryBeforeHome) {
  dir_.Write("home/.queloraclirc.toml", kFull);
  dir_.Write("work/.queloraclirc", "[base]\nbeacon = 'http://work-beacon'\n");
  auto out = load();
  EXPECT_EQ(out.error, "config is invalid");
  EXPECT_EQ(GlobalConfig->Base.Beacon, "http://work-beacon");
  EXPECT_EQ(GlobalConfig->Auth.Token, "");

  std::filesystem::remove(work_ / ".queloraclirc");
  out = load();
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_TRUE(out.log.empty());
  EXPECT_EQ(GlobalConfig->Base.Beacon, "http://file-beacon");
}

TEST_F(ConfigTest, ExplicitPathIsReadAsTomlWhateverItsName) {
  dir_.Write("work/.queloraclirc.toml", "[base]\nbeacon = 'not-this'\n");
  dir_.Write("elsewhere/my.conf", kFull);
  ConfigPath = (dir_.path() / "elsewhere/my.conf").string();
  auto out = load();
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(GlobalConfig->Base.Beacon, "http://file-beacon");

  // Relative to the working directory; missing or a directory means no file, and a warning
  // says why.
  const struct {
    const char* path;
    const char* warning;
  } unusable[] = {
      {"./my.conf", "WRN config file not used: open ./my.conf: no such file or directory"},
      {"../elsewhere", "WRN config file not used: read ../elsewhere: not a regular file"},
  };
  for (const auto& c : unusable) {
    ConfigPath = c.path;
    out = load();
    EXPECT_EQ(out.error, "config is invalid") << c.path;
    EXPECT_EQ(out.log, concat({c.warning, "DBG config file not found"}, kAllMissing)) << c.path;
  }
}

// Files that cannot be configuration are refused at once, whatever their kind or size, with
// one warning naming the file and the reason, and never a byte of their content.
TEST_F(ConfigTest, HostileConfigPathsAreRefusedWithAReason) {
  const std::string work = work_.string();
  const std::string token_line = "[auth]\ntoken = 'TOKEN-SECRET-123'\n";
  std::string oversized = token_line + "# " + std::string(kMaxConfigFileBytes, 'x') + "\n";
  dir_.Write("big.toml", oversized);
  dir_.Write("target.toml", kFull);
  ASSERT_EQ(::mkfifo((work_ / "fifo.toml").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", work_ / "zero-link.toml");
  const struct {
    std::string config_path;  // --config; empty: the one found in the working directory
    std::string found;        // written to work/.queloraclirc.toml when config_path is empty
    std::string warning;
  } cases[] = {
      {work + "/fifo.toml", "",
       "config file not used: read " + work + "/fifo.toml: not a regular file"},
      {"/dev/zero", "", "config file not used: read /dev/zero: not a regular file"},
      {"zero-link.toml", "", "config file not used: read zero-link.toml: not a regular file"},
      {(dir_.path() / "big.toml").string(), "",
       "config file not used: read " + (dir_.path() / "big.toml").string() +
           ": file is larger than 1048576 bytes"},
      {"", token_line + "beacon = 'TOKEN-SECRET-123' trailing\n",
       "config file not used: " + work +
           "/.queloraclirc.toml is not valid TOML at line 3, column 29"},
      {"", "[base\nTOKEN-SECRET-123",
       "config file not used: " + work +
           "/.queloraclirc.toml is not valid TOML at line 1, column 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    std::filesystem::remove(work_ / ".queloraclirc.toml");
    if (!c.found.empty()) dir_.Write("work/.queloraclirc.toml", c.found);
    ConfigPath = c.config_path;
    auto out = load();
    EXPECT_EQ(out.error, "config is invalid");
    EXPECT_EQ(out.log, concat({"WRN " + c.warning, "DBG config file not found"}, kAllMissing));
    EXPECT_EQ(out.raw.find("TOKEN-SECRET"), std::string::npos);
  }
  // A link to a good file is a good file.
  std::filesystem::create_symlink(dir_.path() / "target.toml", work_ / "good-link.toml");
  ConfigPath = "good-link.toml";
  EXPECT_EQ(load().error, std::nullopt);
  EXPECT_EQ(GlobalConfig->Auth.Token, "file-token");
}

TEST_F(ConfigTest, ExplicitPathNeedsNoHome) {
  ::unsetenv("HOME");
  dir_.Write("work/my.conf", kFull);
  ConfigPath = "my.conf";
  EXPECT_EQ(load().error, std::nullopt);
}

// A container without HOME: flags alone still run the command, and the log says why the
// home directory's file was not read.
TEST_F(ConfigTest, NoHomeDirectory) {
  ::unsetenv("HOME");
  dir_.Write("home/.queloraclirc", kFull);
  GlobalFlags = {"t", "http://b", "web", "a", ""};
  auto out = load();
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(out.log,
            (std::vector<std::string>{"DBG config file not found",
                                      "DBG HOME is not set: the home directory was not searched"}));
  EXPECT_EQ(GlobalConfig->Base.Beacon, "http://b");
  dir_.Write("work/.queloraclirc", kFull);
  GlobalFlags = {};
  EXPECT_EQ(load().error, std::nullopt);
  EXPECT_EQ(GlobalConfig->Base.Beacon, "http://file-beacon");
}

TEST_F(ConfigTest, DecodeErrorDropsEveryFileValue) {
  auto path = dir_.Write("work/.queloraclirc.toml", "base = 'x'\n[auth]\ntoken = 'file-token'\n");
  auto out = load();
  EXPECT_EQ(out.error, "config is invalid");
  EXPECT_EQ(out.log, concat({"ERR fail to parse config file:" + path.string() +
                             "error:'base' expected a table, got string"},
                            kAllMissing));
  EXPECT_EQ(GlobalConfig->Auth.Token, "");
}

TEST_F(ConfigTest, BrokenFilesAreNoFile) {
  const std::string cases[] = {"{\"base\": {\"beacon\": \"b\"}}",
                               std::string("\x7f"
                                           "ELF\x00\x01\x02",
                                           7),
                               "[auth]\ntoken = 'file-token' trailing\n"};
  for (const auto& text : cases) {
    dir_.Write("work/.queloraclirc.json", text);
    dir_.Write("work/.queloraclirc.toml", kFull);  // not read: .json comes first
    auto out = load();
    EXPECT_EQ(out.error, "config is invalid");
    ASSERT_FALSE(out.log.empty());
    EXPECT_EQ(
        out.log[0].rfind("WRN config file not used: " + (work_ / ".queloraclirc.json").string() +
                             " is not valid TOML at line ",
                         0),
        0u)
        << out.log[0];
    EXPECT_EQ(std::vector<std::string>(out.log.begin() + 1, out.log.end()),
              concat({"DBG config file not found"}, kAllMissing));
    EXPECT_EQ(out.raw.find("file-token"), std::string::npos);
  }
}

TEST_F(ConfigTest, PrecedenceFileThenEnvironmentThenFlags) {
  dir_.Write("work/.queloraclirc.toml",
             "[base]\nbeacon = 'http://file-beacon'\nproduct_type = 'web'\n[auth]\ntoken = "
             "'file-token'\n");
  ::setenv("BASE.BEACON", "http://env-beacon", 1);
  ::setenv("AUTH.TOKEN", "env-token", 1);
  ::setenv("BASE.APP_TOKEN", "env-app", 1);  // the file has no app_token: ignored
  ::setenv("BASE.PRODUCT_TYPE", "", 1);      // empty: ignored
  GlobalFlags.Token = "";                    // an empty flag never clears a value
  GlobalFlags.Beacon = "http://flag-beacon";
  auto out = load();
  EXPECT_EQ(out.error, "config is invalid");
  EXPECT_EQ(out.log, std::vector<std::string>{kAllMissing[1]});
  EXPECT_EQ(GlobalConfig->Base.Beacon, "http://flag-beacon");
  EXPECT_EQ(GlobalConfig->Base.ProductType, "web");
  EXPECT_EQ(GlobalConfig->Base.AppToken, "");
  EXPECT_EQ(GlobalConfig->Auth.Token, "env-token");
}

TEST_F(ConfigTest, WriteConfigWritesThePrivateFileInTheWorkingDirectory) {
  ConfigPath = (dir_.path() / "elsewhere.toml").string();  // ignored by the writer
  dir_.Write("work/.queloraclirc.toml", std::string(500, '#') + "\n");
  ::chmod((work_ / ".queloraclirc.toml").c_str(), 0664);
  ::setenv("BASE.APP_NAME", "env-name", 1);
  auto r = WriteConfig("https://b.example", "web", "typed-name", "it's", "tok");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  auto file = work_ / ".queloraclirc.toml";
  EXPECT_EQ(*r, file.string());
  EXPECT_EQ(ReadFile(file),
            "[auth]\ntoken = 'tok'\n\n[base]\napp_name = 'env-name'\napp_token = \"it's\"\n"
            "beacon = 'https://b.example'\nproduct_type = 'web'\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "elsewhere.toml"));

  // What was written reads back.
  ::unsetenv("BASE.APP_NAME");
  ConfigPath.clear();
  auto loaded = load();
  EXPECT_EQ(loaded.error, std::nullopt);
  EXPECT_EQ(GlobalConfig->Base.AppToken, "it's");
}

TEST_F(ConfigTest, WriteConfigFailures) {
  dir_.Mkdir("work/.queloraclirc.toml");
  auto r = WriteConfig("", "web", "", "", "secret-token");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "open " + (work_ / ".queloraclirc.toml").string() + ": is a directory");

  std::filesystem::remove(work_ / ".queloraclirc.toml");
  r = WriteConfig("", "web", "", "", "bad\xff");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the value of token is not valid UTF-8");
  EXPECT_FALSE(std::filesystem::exists(work_ / ".queloraclirc.toml"));
}

}  // namespace
}  // namespace quelora::config
