// The conductor against the local service, collecting a small plain folder: its logic (names,
// the upload path, each early end, retries, shared output directories). What the user sees
// of it through the flags (--no-upload, --remove-output) is tested in tests/e2e/test_upload.py.
#include "bundle/conductor.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "service/endpoints.hpp"
#include "support/local_service.hpp"
#include "support/test_files.hpp"
#include "support/test_log.hpp"

namespace quelora::bundle {
namespace {

namespace fs = std::filesystem;
using testsupport::LocalService;

constexpr const char* kToken = "pipeline-token";

using testsupport::ReadFile;
using testsupport::WriteFile;

// Entry names of a ZIP as Python's zipfile reads them.
std::vector<std::string> zipEntries(const fs::path& zip) {
  const std::string cmd =
      "python3 -c \"import sys,zipfile; print('\\n'.join("
      "zipfile.ZipFile(sys.argv[1]).namelist()))\" '" +
      zip.string() + "'";
  std::vector<std::string> out;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::string all;
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) all.append(buf, n);
  ::pclose(p);
  std::istringstream in(all);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// The collection directory is named after the local time; the tests fix the zone to UTC.
void useUtc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}
constexpr const char* kCollectDirAtNow = "QueloraSymbol_20240315093007";

class Conductor : public testsupport::LocalServiceSuite<kToken> {
 protected:
  static void SetUpTestSuite() {
    useUtc();
    testsupport::InitDebugLog();
    LocalServiceSuite::SetUpTestSuite();
  }

  void SetUp() override {
    LocalServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    root_ = tmp_.path();
    out_ = root_ / "out";
    option_.Output = out_.string();
    option_.AppVersion = "1.0.0";
    option_.BuildId = "b42";
    service_context_.Endpoint = net::Endpoint{service_->url(), kToken};
    service_context_.Client = &client_;
    service_context_.AppToken = "app/1?x";
    service_context_.Now = [] { return std::time_t{1710495007}; };
    service_context_.Sleep = [this](std::chrono::seconds s) { pauses_.push_back(s.count()); };
    // A plain folder of the run's module and package: one source map, one name cache.
    option_.SourceMap = option_.NameCache = true;
    option_.Product = option_.Target = "default";
    option_.Modules = std::vector<std::string>{"entry"};
    option_.Packages = std::vector<std::string>{"com.x"};
    src_ = (root_ / "src").string();
    WriteFile(src_ + "/app.sourcemap.map", "{}");
    WriteFile(src_ + "/app.namecache.json", "[]");
  }

  // The conductor's own log lines (the collector's are tested with it).
  std::vector<std::string> run(std::vector<std::string> paths = {}) {
    if (paths.empty()) paths = {src_};
    const auto lines = testsupport::CaptureLogLines(
        [&] { done_ = ProcessUploadPaths(paths, option_, service_context_); });
    std::vector<std::string> own;
    for (const std::string& l : lines) {
      if (l.starts_with("INF normal path detected") || l.find(" collected from path: ") != l.npos ||
          l.starts_with("DBG looking in ") || l.starts_with("WRN nothing collected from ")) {
        continue;
      }
      own.push_back(l);
    }
    return own;
  }

  // What is left in the output directory.
  std::vector<std::string> outputEntries() const {
    std::vector<std::string> names;
    if (!fs::exists(out_)) return names;
    for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  Result<void> done_;  // the outcome of the last run

  static std::vector<nlohmann::json> bundleRequests() {
    std::vector<nlohmann::json> out;
    for (auto& r : service_->Requests()) {
      if (r.value("path", "").starts_with("/app-api/symbol/appkey/")) out.push_back(r);
    }
    return out;
  }

  net::HttpClient client_{net::ClientOptions{.transport = net::TransportSettings{}}};
  testsupport::TempDir tmp_;
  fs::path root_, out_;
  UploadOption option_;
  service::Context service_context_;
  std::vector<int64_t> pauses_;
  std::string src_;
};

TEST(PipelineNames, CollectDirBundleAndPath) {
  useUtc();
  EXPECT_EQ(CollectDirName(std::time_t{1710495007}), kCollectDirAtNow);
  EXPECT_EQ(CollectDirName(std::time_t{0}), "QueloraSymbol_19700101000000");
  EXPECT_EQ(CollectDirName(std::time_t{951782399}), "QueloraSymbol_20000228235959");
  // 2024-03-15T09:30:07Z is 17:30:07 eight hours east of Greenwich: the name is local time.
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz != nullptr ? old_tz : "";
  ::setenv("TZ", "XST-8", 1);
  ::tzset();
  EXPECT_EQ(CollectDirName(std::time_t{1710495007}), "QueloraSymbol_20240315173007");
  if (old_tz != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(BundleName("1.0.0", "build42"), "QueloraSymbol&1.0.0&build42.zip");
  // Values from project files stay one plain file name.
  EXPECT_EQ(BundleName("1.0/../../x", "a\\b"), "QueloraSymbol&1.0_.._.._x&a_b.zip");
  EXPECT_EQ(BundleName(std::string("1\0/\n\x1b", 5), "\x07\x7f"), "QueloraSymbol&1____&__.zip");
  EXPECT_EQ(service::BundlePath("abc123"), "/app-api/symbol/appkey/abc123");
  EXPECT_EQ(service::BundlePath("a/b?c"), "/app-api/symbol/appkey/a%2Fb%3Fc");
}

TEST_F(Conductor, UploadsTheBundleAndRemovesTheCollectionDirectory) {
  const size_t before = bundleRequests().size();
  const auto lines = run();
  const std::string bundle = (out_ / "QueloraSymbol&1.0.0&b42.zip").string();
  EXPECT_EQ(lines, (std::vector<std::string>{"INF bundle file created: " + bundle,
                                             "INF bundle file uploaded"}));
  EXPECT_TRUE(done_);
  EXPECT_EQ(outputEntries(), std::vector<std::string>{"QueloraSymbol&1.0.0&b42.zip"});
  EXPECT_EQ(zipEntries(bundle),
            (std::vector<std::string>{"hSourceMap/", "hSourceMap/entry&com.x&app.sourcemap.map",
                                      "nameCache/", "nameCache/entry&com.x&app.namecache.json"}));

  auto reqs = bundleRequests();
  ASSERT_EQ(reqs.size(), before + 1);
  // The app token is one escaped path segment; the service decodes it back.
  EXPECT_EQ(reqs.back()["path"], "/app-api/symbol/appkey/app%2F1%3Fx");
  const fs::path stored = fs::path(service_->data_dir()) / "bundles";
  bool found = false;
  for (const auto& e : fs::recursive_directory_iterator(stored)) {
    if (e.path().filename() != "fields.json") continue;
    auto fields = nlohmann::json::parse(ReadFile(e.path()));
    if (fields["appToken"] != "app/1?x") continue;
    found = true;
    EXPECT_EQ(fields["filename"], "QueloraSymbol&1.0.0&b42.zip");
    EXPECT_EQ(fields["buildVersion"], "b42");
    EXPECT_EQ(fields["shortVersion"], "1.0.0");
    EXPECT_EQ(ReadFile(e.path().parent_path() / "content"), ReadFile(bundle));
  }
  EXPECT_TRUE(found);
}

TEST_F(Conductor, NoUploadAndRemoveOutput) {
  struct Case {
    bool no_upload, remove;
    std::vector<std::string> want_lines_after_created;
    bool bundle_kept;
  } cases[] = {
      {true, false, {}, true},
      {true, true, {"INF bundle file removed successfully"}, false},
      {false, true, {"INF bundle file uploaded", "INF bundle file removed successfully"}, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(out_);
    option_.Output = out_.string();
    option_.NoUpload = c.no_upload;
    option_.RemoveOutput = c.remove;
    const size_t before = bundleRequests().size();
    const auto lines = run();
    std::vector<std::string> want = {"INF bundle file created: " +
                                     (out_ / "QueloraSymbol&1.0.0&b42.zip").string()};
    want.insert(want.end(), c.want_lines_after_created.begin(), c.want_lines_after_created.end());
    EXPECT_EQ(lines, want);
    EXPECT_TRUE(done_);
    EXPECT_EQ(bundleRequests().size(), before + (c.no_upload ? 0 : 1));
    EXPECT_EQ(outputEntries(), c.bundle_kept
                                   ? std::vector<std::string>{"QueloraSymbol&1.0.0&b42.zip"}
                                   : std::vector<std::string>{});
    // An output directory the run made and left empty goes too.
    EXPECT_EQ(fs::exists(out_), c.bundle_kept);
  }
}

TEST_F(Conductor, EarlyEndsLeaveNoCollectionDirectoryAndNoBundle) {
  // Nothing collected: the output directories the run made (two levels) go again.
  option_.Output = (out_ / "deeper").string();
  const std::string a = (root_ / "a").string(), b = (root_ / "b c").string();
  fs::create_directories(a);  // empty: nothing to collect
  fs::create_directories(b);
  EXPECT_EQ(run({a, b}), std::vector<std::string>{"ERR fail to process paths: [" + a + " " + b +
                                                  "], error: no files to collect"});
  ASSERT_FALSE(done_);
  EXPECT_EQ(done_.error().message(), "no files to collect");
  EXPECT_FALSE(fs::exists(out_));
  // One that was there before stays.
  fs::create_directories(out_);
  option_.Output = out_.string();
  run({a});
  EXPECT_FALSE(done_);
  EXPECT_TRUE(fs::is_directory(out_));
  EXPECT_TRUE(outputEntries().empty());

  // Collected, but no build id known.
  option_.Output = out_.string();
  option_.BuildId = "";
  EXPECT_EQ(run(), (std::vector<std::string>{
                       "ERR version and build-id must be specified, version: 1.0.0, build-id: ",
                       "ERR pass --app-version <version> and --build-id <id>, or set them in the "
                       "project's AppScope/app.json5: app.versionName, and app.appEnvironments: "
                       "[{ name: \"quelora_build_id\", value: \"<id>\" }]"}));
  EXPECT_FALSE(done_);
  EXPECT_TRUE(outputEntries().empty());

  // The archive cannot be made: no bundle stays behind.
  option_.Output = out_.string();
  option_.BuildId = "b42";
  const fs::path partial =
      out_ / ("QueloraSymbol&1.0.0&b42.zip.partial-" + std::to_string(::getpid()));
  fs::create_directories(partial);
  const auto lines = run();
  fs::remove(partial);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(
      "ERR fail to create zip, src:" + (out_ / kCollectDirAtNow).string() + ",zipFilePath:"))
      << lines[0];
  EXPECT_NE(lines[0].find(",zipFilePath:" + (out_ / "QueloraSymbol&1.0.0&b42.zip").string() +
                          ",error:open "),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(outputEntries().empty());

  // The output directory cannot be made: a file is in the way.
  WriteFile(root_ / "file", "x");
  option_.Output = (root_ / "file" / "sub").string();
  const auto mk = run();
  ASSERT_EQ(mk.size(), 1u);
  EXPECT_TRUE(mk[0].starts_with("ERR fail to create output dir, error:mkdir ")) << mk[0];
}

TEST_F(Conductor, FailedUploadsAreRetriedWithGrowingPausesAndKeepTheBundle) {
  struct Case {
    const char* label;
    nlohmann::json rule;
    std::string want_error;
  } cases[] = {
      {"service refuses",
       {{"status", "FAIL"}, {"message", "bad bundle"}},
       "status: FAIL, message: bad bundle, error: <nil>"},
      {"status 500",
       {{"http_status", 500}},
       "status: , message: , error: API request error.Response error.statusCode: 500"},
  };
  for (const auto& c : cases) {
    fs::remove_all(out_);
    option_.Output = out_.string();
    option_.UploadRetries = 3;
    pauses_.clear();
    nlohmann::json rule = c.rule;
    rule["path"] = "/app-api/symbol/appkey/";
    service_->SetRules(nlohmann::json::array({rule}));
    const size_t before = bundleRequests().size();
    const auto lines = run();
    EXPECT_EQ(bundleRequests().size(), before + 4) << c.label;
    EXPECT_EQ(pauses_, (std::vector<int64_t>{10, 20, 40})) << c.label;
    std::vector<std::string> want = {"INF bundle file created: " +
                                     (out_ / "QueloraSymbol&1.0.0&b42.zip").string()};
    const int64_t waits[] = {10, 20, 40};
    for (int i = 0; i < 4; ++i) {
      if (i > 0) want.push_back("DBG task: Upload, retry count: " + std::to_string(i));
      want.push_back("ERR fail to upload:" + c.want_error);
      if (i < 3) {
        want.push_back("WRN task: Upload error, retrying after " + std::to_string(waits[i]) +
                       " seconds");
      }
    }
    EXPECT_EQ(lines, want) << c.label;
    EXPECT_FALSE(done_) << c.label;
    EXPECT_EQ(outputEntries(), std::vector<std::string>{"QueloraSymbol&1.0.0&b42.zip"}) << c.label;
  }
}

TEST_F(Conductor, TwoRunsInTheSameSecondKeepTheirOwnCollectionDirectories) {
  // Another run of the same second holds the directory of that second: this one takes the
  // next name and removes only its own.
  option_.NoUpload = true;
  const fs::path other = out_ / kCollectDirAtNow;
  WriteFile(other / "hSourceMap" / "other.map", "{}");
  run();
  EXPECT_TRUE(done_);
  EXPECT_TRUE(fs::exists(other / "hSourceMap" / "other.map"));
  EXPECT_FALSE(fs::exists(out_ / (std::string(kCollectDirAtNow) + "_2")));
  EXPECT_EQ(zipEntries(out_ / "QueloraSymbol&1.0.0&b42.zip"),
            (std::vector<std::string>{"hSourceMap/", "hSourceMap/entry&com.x&app.sourcemap.map",
                                      "nameCache/", "nameCache/entry&com.x&app.namecache.json"}));
}

}  // namespace
}  // namespace quelora::bundle
