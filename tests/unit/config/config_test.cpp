// Load, ReadConfigFile, Validate and WriteConfig against real files in a working directory,
// an environment of the test's own and the log output.
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "config/config_file.hpp"
#include "logger/logger.hpp"
#include "test_env.hpp"

namespace quelora::config {
namespace {

using testing::ReadFile;
using testing::ScratchDir;

const char kFull[] =
    "[base]\nbeacon = 'http://file-beacon'\nproduct_type = 'web'\napp_token = 'file-app'\n"
    "[auth]\ntoken = 'file-token'\n";

// Runs each test in scratch/work with HOME at scratch/home.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger::InitLog("debug", false);
    old_cwd_ = std::filesystem::current_path();
    work_ = dir_.Mkdir("work");
    home_ = dir_.Mkdir("home");
    env_ = {{"HOME", home_.string()}};
    std::filesystem::current_path(work_);
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }

  EnvLookup env() const { return testing::FakeEnv(env_); }

  struct Outcome {
    std::optional<std::string> error;
    std::vector<std::string> log;  // "LVL message", without the line of sources
    std::string sources;           // the debug line that says where each setting came from
    std::string raw;
  };
  // The settings as a run that talks to the service makes them, with the log lines written.
  Outcome load(bool service_needed = true) {
    ::testing::internal::CaptureStderr();
    Outcome out;
    settings_ = Load(flags_, env());
    auto discovery = Discover(flags_.ConfigPath, work_.string(), env());
    Result<void> r = discovery ? Result<void>() : Fail(discovery.error());
    if (r) {
      ReadConfigFile(settings_, *discovery, env());
      r = Validate(settings_, service_needed);
    }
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
  std::map<std::string, std::string> env_;
  GlobalFlags flags_;
  Settings settings_;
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

const std::string kInitHint =
    "ERR no configuration file found: `quelora-cli init` writes .queloraclirc.toml in the "
    "working directory, or pass the flags above";

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Config values(std::string beacon, std::string product_type, std::string app_name,
              std::string app_token, std::string token) {
  Config c;
  c.Base = {std::move(beacon), std::move(product_type), std::move(app_name), std::move(app_token)};
  c.Auth.Token = std::move(token);
  return c;
}

TEST_F(ConfigTest, NoFileNoFlagsReportsEverySettingInOrder) {
  auto out = load();
  EXPECT_EQ(out.error, "config is invalid");
  EXPECT_EQ(out.log, concat(concat({"DBG config file not found"}, kAllMissing), {kInitHint}));
}

// Where no file was found at all, the missing settings close with a pointer to `init`; a file
// that was found (even one that gave nothing) has its own warning instead.
TEST_F(ConfigTest, InitIsSuggestedOnlyWhenNoFileWasFound) {
  const struct {
    const char* what;
    const char* file;         // written to work/.queloraclirc.toml when not null
    const char* config_path;  // --config
    GlobalFlags flags;
    bool service_needed;
    std::vector<std::string> errors;  // the error-level lines, in order
  } cases[] = {
      {"no file, some flags",
       nullptr,
       "",
       {"t", "http://b", "", "", ""},
       true,
       {kAllMissing[1], kAllMissing[2], kInitHint}},
      {"no file, only the product type needed",
       nullptr,
       "",
       {},
       false,
       {kAllMissing[2], kInitHint}},
      {"no file, flags enough", nullptr, "", {"t", "http://b", "web", "a", ""}, true, {}},
      {"no file, only an unusable beacon",
       nullptr,
       "",
       {"t", "b.example", "web", "a", ""},
       true,
       {"ERR [Config Error] Beacon \"b.example\" has no scheme: it needs http:// or https:// in "
        "front (set by the flag --beacon)."}},
      {"a file short of settings",
       "[base]\nbeacon = 'http://b'\n",
       "",
       {},
       true,
       {kAllMissing[1], kAllMissing[2], kAllMissing[3]}},
      {"a file that is not TOML", "[base\n", "", {}, true, kAllMissing},
      {"--config naming no file", nullptr, "absent.toml", {}, true, kAllMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(work_ / ".queloraclirc.toml");
    if (c.file) dir_.Write("work/.queloraclirc.toml", c.file);
    flags_ = c.flags;
    flags_.ConfigPath = c.config_path;
    auto out = load(c.service_needed);
    std::vector<std::string> errors;
    for (const auto& l : out.log) {
      if (l.starts_with("ERR ")) errors.push_back(l);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(out.error.has_value(), !c.errors.empty());
  }
}

TEST_F(ConfigTest, FlagsAloneAreEnough) {
  flags_ = {"t", "http://b", "web", "a", ""};
  auto out = load();
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(out.log, std::vector<std::string>{"DBG config file not found"});
  EXPECT_EQ(out.sources,
            "settings: beacon from the flag --beacon, product type from the flag "
            "--product-type, app token from the flag --app-token, access token from "
            "the flag --token");
  EXPECT_EQ(settings_.Values.Base.Beacon, "http://b");
  EXPECT_EQ(settings_.Values.Base.ProductType, "web");
  EXPECT_EQ(settings_.Values.Base.AppToken, "a");
  EXPECT_EQ(settings_.Values.Auth.Token, "t");
}

TEST_F(ConfigTest, WorkingDirectoryBeforeHome) {
  dir_.Write("home/.queloraclirc.toml", kFull);
  dir_.Write("work/.queloraclirc", "[base]\nbeacon = 'http://work-beacon'\n");
  auto out = load();
  EXPECT_EQ(out.error, "config is invalid");
  EXPECT_EQ(settings_.Values.Base.Beacon, "http://work-beacon");
  EXPECT_EQ(settings_.Values.Auth.Token, "");

  std::filesystem::remove(work_ / ".queloraclirc");
  out = load();
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_TRUE(out.log.empty());
  EXPECT_EQ(settings_.Values.Base.Beacon, "http://file-beacon");
}

TEST_F(ConfigTest, ExplicitPathIsReadAsTomlWhateverItsName) {
  dir_.Write("work/.queloraclirc.toml", "[base]\nbeacon = 'not-this'\n");
  dir_.Write("elsewhere/my.conf", kFull);
  flags_.ConfigPath = (dir_.path() / "elsewhere/my.conf").string();
  auto out = load();
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(settings_.Values.Base.Beacon, "http://file-beacon");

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
    flags_.ConfigPath = c.path;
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
    flags_.ConfigPath = c.config_path;
    auto out = load();
    EXPECT_EQ(out.error, "config is invalid");
    EXPECT_EQ(out.log, concat({"WRN " + c.warning, "DBG config file not found"}, kAllMissing));
    EXPECT_EQ(out.raw.find("TOKEN-SECRET"), std::string::npos);
  }
  // A link to a good file is a good file.
  std::filesystem::create_symlink(dir_.path() / "target.toml", work_ / "good-link.toml");
  flags_.ConfigPath = "good-link.toml";
  EXPECT_EQ(load().error, std::nullopt);
  EXPECT_EQ(settings_.Values.Auth.Token, "file-token");
}

TEST_F(ConfigTest, ExplicitPathNeedsNoHome) {
  env_.erase("HOME");
  dir_.Write("work/my.conf", kFull);
  flags_.ConfigPath = "my.conf";
  EXPECT_EQ(load().error, std::nullopt);
}

// A container without HOME: flags alone still run the command, and the log says why the
// home directory's file was not read.
TEST_F(ConfigTest, NoHomeDirectory) {
  env_.erase("HOME");
  dir_.Write("home/.queloraclirc", kFull);
  flags_ = {"t", "http://b", "web", "a", ""};
  auto out = load();
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(out.log,
            (std::vector<std::string>{"DBG config file not found",
                                      "DBG HOME is not set: the home directory was not searched"}));
  EXPECT_EQ(settings_.Values.Base.Beacon, "http://b");
  dir_.Write("work/.queloraclirc", kFull);
  flags_ = {};
  EXPECT_EQ(load().error, std::nullopt);
  EXPECT_EQ(settings_.Values.Base.Beacon, "http://file-beacon");
}

TEST_F(ConfigTest, DecodeErrorDropsEveryFileValue) {
  auto path = dir_.Write("work/.queloraclirc.toml", "base = 'x'\n[auth]\ntoken = 'file-token'\n");
  auto out = load();
  EXPECT_EQ(out.error, "config is invalid");
  EXPECT_EQ(out.log, concat({"ERR fail to parse config file:" + path.string() +
                             "error:'base' expected a table, got string"},
                            kAllMissing));
  EXPECT_EQ(settings_.Values.Auth.Token, "");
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
  env_["BASE.BEACON"] = "http://env-beacon";
  env_["AUTH.TOKEN"] = "env-token";
  env_["BASE.APP_TOKEN"] = "env-app";  // the file has no app_token: ignored
  env_["BASE.PRODUCT_TYPE"] = "";      // empty: ignored
  flags_.Token = "";                   // an empty flag never clears a value
  flags_.Beacon = "http://flag-beacon";
  auto out = load();
  EXPECT_EQ(out.error, "config is invalid");
  EXPECT_EQ(out.log, std::vector<std::string>{kAllMissing[1]});
  EXPECT_EQ(settings_.Values.Base.Beacon, "http://flag-beacon");
  EXPECT_EQ(settings_.Values.Base.ProductType, "web");
  EXPECT_EQ(settings_.Values.Base.AppToken, "");
  EXPECT_EQ(settings_.Values.Auth.Token, "env-token");
}

// Everything else a run is told comes from the flags and the environment, read once.
TEST_F(ConfigTest, TheRunsOwnSettingsFromFlagsAndEnvironment) {
  const struct {
    std::map<std::string, std::string> env;
    bool color;
    std::optional<std::string> demangler;
    bool allow_failure;
  } cases[] = {
      {{}, true, std::nullopt, false},
      {{{"NO_COLOR", "1"}, {"QUELORA_DEMANGLER", "llvm"}, {"QUELORA_ALLOW_FAILURE", "true"}},
       false,
       "llvm",
       true},
      {{{"NO_COLOR", ""}, {"QUELORA_DEMANGLER", ""}}, true, "", false},
  };
  for (const auto& c : cases) {
    env_ = c.env;
    flags_.LogLevel = "warn";
    const Settings s = Load(flags_, env());
    EXPECT_EQ(s.Color, c.color);
    EXPECT_EQ(s.Demangler, c.demangler);
    EXPECT_EQ(s.AllowFailure, c.allow_failure);
    EXPECT_EQ(s.LogLevel, "warn");
    EXPECT_FALSE(s.FileRead);
  }
}

TEST_F(ConfigTest, WriteConfigWritesThePrivateFileInTheWorkingDirectory) {
  flags_.ConfigPath = (dir_.path() / "elsewhere.toml").string();  // ignored by the writer
  dir_.Write("work/.queloraclirc.toml", std::string(500, '#') + "\n");
  ::chmod((work_ / ".queloraclirc.toml").c_str(), 0664);
  env_["BASE.APP_NAME"] = "env-name";
  auto r = WriteConfig(values("https://b.example", "web", "typed-name", "it's", "tok"), env());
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
  env_.erase("BASE.APP_NAME");
  flags_.ConfigPath.clear();
  auto loaded = load();
  EXPECT_EQ(loaded.error, std::nullopt);
  EXPECT_EQ(settings_.Values.Base.AppToken, "it's");
}

TEST_F(ConfigTest, WriteConfigFailures) {
  dir_.Mkdir("work/.queloraclirc.toml");
  auto r = WriteConfig(values("", "web", "", "", "secret-token"), env());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "open " + (work_ / ".queloraclirc.toml").string() + ": is a directory");

  std::filesystem::remove(work_ / ".queloraclirc.toml");
  r = WriteConfig(values("", "web", "", "", "bad\xff"), env());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the value of token is not valid UTF-8");
  EXPECT_FALSE(std::filesystem::exists(work_ / ".queloraclirc.toml"));
}

}  // namespace
}  // namespace quelora::config
