// Release-file uploads against the local service: the form the service receives, accepted and
// refused codes, five attempts with their waits, failures that never reach the service, and
// connections shared by the workers.
#include "release/send.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "service/endpoints.hpp"
#include "support/local_service.hpp"
#include "support/test_files.hpp"
#include "util/file.hpp"

namespace quelora::release {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kToken = "upload-test-token";

std::string Encode(const std::string& name) {
  // The local service's file-system-safe names (tools/local-service/local_service.py).
  if (name.empty()) return "%";
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : name) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

using testsupport::ReadFile;

class ReleaseUploadTest : public testsupport::LocalServiceSuite<kToken> {
 protected:
  void SetUp() override {
    LocalServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    dir_ = fs::temp_directory_path() /
           ("quelora-upload-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    app_ = std::string("app-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    options_ = UploadOptions{"1.0", "web", app_, true};
    context_.Endpoint = net::Endpoint{service_->url(), kToken};
    context_.Client = &client_;
    context_.Sleep = [this](std::chrono::seconds s) {
      std::lock_guard lock(mu_);
      waits_.push_back(static_cast<int>(s.count()));
    };
    CreateRelease("1.0");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void CreateRelease(const std::string& name) {
    net::ResponseData r;
    ASSERT_TRUE(
        net::Request(client_, context_.Endpoint, "POST", "/source-map-api/release/cli/new",
                     net::Json{{"releaseName", name}, {"productType", "web"}, {"appToken", app_}},
                     net::DecodeInto(r)));
  }

  webbuild::FileForUpload File(const std::string& name, const std::string& content,
                               const std::string& js = "") {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    webbuild::FileForUpload f;
    f.Name = name;
    f.Path = path;
    f.Size = static_cast<int64_t>(content.size());
    f.JsName = js;
    f.Open = [path] { return util::OpenFileForReading(path); };
    return f;
  }

  std::string Stored(const webbuild::FileForUpload& f, const std::string& what = "content") {
    return ReadFile(service_->data_dir() + "/releases/web/" + Encode(app_) + "/1%2E0/files/" +
                    Encode(f.Name) + "/" + Encode(f.Path) + "/" + what);
  }

  std::vector<json> UploadRequests() {
    std::vector<json> out;
    for (auto& r : service_->Requests()) {
      if (r["path"] == service::kReleaseUploadPath && r.contains("parts") &&
          r["parts"].size() > 3 && r["parts"][3]["value"] == app_) {
        out.push_back(r);
      }
    }
    return out;
  }

  fs::path dir_;
  std::string app_;
  net::HttpClient client_{net::ClientOptions{.transport = net::TransportSettings{}}};
  UploadOptions options_;
  service::Context context_;
  std::ostringstream out_;
  std::mutex mu_;
  std::vector<int> waits_;
};

TEST_F(ReleaseUploadTest, NoCandidatesPrintsTheLineAndSendsNothing) {
  const size_t before = service_->Requests().size();
  UploadOutcome o = Upload(options_, {}, context_, out_);
  EXPECT_TRUE(o.Results.empty());
  EXPECT_FALSE(o.Error);
  EXPECT_EQ(out_.str(), "Cannot find files to upload.\n");
  EXPECT_EQ(service_->Requests().size(), before);
}

TEST_F(ReleaseUploadTest, TheServiceReceivesTheEightPartsAndTheExactBytes) {
  std::string content;
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) content += static_cast<char>(i * 31 % 256);
  webbuild::FileForUpload f = File("app.js.map", content, "js/app.js");
  UploadOutcome o = Upload(options_, {f}, context_, out_);
  ASSERT_EQ(o.Results.size(), 1u);
  EXPECT_TRUE(o.Results[0].Success);
  EXPECT_EQ(o.Results[0].Code, 200);
  EXPECT_FALSE(o.Results[0].Error);
  EXPECT_FALSE(o.Error);
  EXPECT_EQ(o.Results[0].Path, f.Path);
  EXPECT_EQ(o.Results[0].JsName, "js/app.js");
  EXPECT_EQ(out_.str(), "uploading file: " + f.Path + "\n");
  EXPECT_TRUE(waits_.empty());

  auto reqs = UploadRequests();
  ASSERT_EQ(reqs.size(), 1u);
  const json& req = reqs[0];
  EXPECT_TRUE(req["authorized"].get<bool>());
  EXPECT_FALSE(req.contains("multipart_error")) << req.dump();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"releaseName", "1.0"},
      {"productType", "web"},
      {"appToken", app_},
      {"overwrite", "true"},
      {"jsName", "js/app.js"},
      {"filePath", f.Path},
      {"size", std::to_string(content.size())}};
  ASSERT_EQ(req["parts"].size(), 8u);
  EXPECT_EQ(req["parts"][0]["name"], "file");
  EXPECT_EQ(req["parts"][0]["filename"], "app.js.map");
  EXPECT_EQ(req["parts"][0]["content_type"], "application/octet-stream");
  EXPECT_EQ(req["parts"][0]["size"], content.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(req["parts"][i + 1]["name"], want[i].first);
    EXPECT_EQ(req["parts"][i + 1]["value"], want[i].second);
  }
  EXPECT_TRUE(Stored(f) == content);
}

TEST_F(ReleaseUploadTest, CodeOf1003IsAcceptedAtOnce) {
  webbuild::FileForUpload f = File("a.map", "{}");
  options_.Overwrite = false;
  ASSERT_TRUE(Upload(options_, {f}, context_, out_).Results[0].Success);
  out_.str("");
  UploadOutcome o = Upload(options_, {f}, context_, out_);  // already there, no overwrite
  EXPECT_TRUE(o.Results[0].Success);
  EXPECT_EQ(o.Results[0].Code, 1003);
  EXPECT_FALSE(o.Error);
  EXPECT_EQ(out_.str(), "uploading file: " + f.Path + "\n");
  EXPECT_EQ(UploadRequests().back()["parts"][4]["value"], "false");
}

TEST_F(ReleaseUploadTest, RefusedOnEveryAttemptGivesFiveLinesWaitsAndTheLastCode) {
  service_->SetRules(json::array({{{"path", service::kReleaseUploadPath}, {"code", 1005}}}));
  webbuild::FileForUpload f = File("a.map", "{}");
  UploadOutcome o = Upload(options_, {f}, context_, out_);
  ASSERT_EQ(o.Results.size(), 1u);
  const UploadResult& r = o.Results[0];
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Code, 1005);
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.Error->message(),
            "API request error.Response error.Fail to upload a.map, exceed max retry times, "
            "error: <nil>");
  ASSERT_NE(r.Error->As<net::RequestError>(), nullptr);
  ASSERT_TRUE(o.Error);
  EXPECT_EQ(o.Error->message(), r.Error->message());
  EXPECT_EQ(out_.str(), "uploading file: " + f.Path + "\n" + "retry uploading file: " + f.Path +
                            "\n" + "retry uploading file: " + f.Path + "\n" +
                            "retry uploading file: " + f.Path + "\n" +
                            "retry uploading file: " + f.Path + "\n");
  EXPECT_EQ(waits_, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ReleaseUploadTest, AcceptedOnALaterAttemptStopsTrying) {
  service_->SetRules(
      json::array({{{"path", service::kReleaseUploadPath}, {"code", 1005}, {"times", 2}}}));
  webbuild::FileForUpload f = File("a.map", "{}");
  UploadOutcome o = Upload(options_, {f}, context_, out_);
  EXPECT_TRUE(o.Results[0].Success);
  EXPECT_EQ(o.Results[0].Code, 200);
  EXPECT_EQ(waits_, (std::vector<int>{1, 2}));
}

TEST_F(ReleaseUploadTest, StatusOtherThan200LeavesCodeZero) {
  service_->SetRules(json::array({{{"path", service::kReleaseUploadPath}, {"http_status", 502}}}));
  webbuild::FileForUpload f = File("a.map", "{}");
  UploadResult r = Upload(options_, {f}, context_, out_).Results[0];
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Error->message(),
            "API request error.Response error.Fail to upload a.map, exceed max retry times, "
            "error: API request error.Response error.statusCode: 502");
}

TEST_F(ReleaseUploadTest, AFileGoneBeforeItsUploadNeverReachesTheService) {
  webbuild::FileForUpload f = File("gone.map", "{}");
  fs::remove(f.Path);
  const size_t before = service_->Requests().size();
  UploadResult r = Upload(options_, {f}, context_, out_).Results[0];
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Error->message(),
            "API request error.Response error.Fail to upload gone.map, exceed max retry times, "
            "error: open " +
                f.Path + ": no such file or directory");
  EXPECT_EQ(service_->Requests().size(), before);
  EXPECT_EQ(waits_, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ReleaseUploadTest, TheLastAttemptsAndTheLastFilesErrorsAreReported) {
  // Each attempt fails in its own words, and "late" ends after "early": what is reported is
  // the last attempt's error of each file, and the run's is that of the file that ended last.
  auto failing = [](const std::string& name, std::chrono::milliseconds pause) {
    webbuild::FileForUpload f;
    f.Name = f.Path = name;
    auto attempts = std::make_shared<int>(0);
    f.Open = [name, pause, attempts]() -> Result<std::unique_ptr<std::istream>> {
      std::this_thread::sleep_for(pause);
      return Fail(name + " attempt " + std::to_string(++*attempts));
    };
    return f;
  };
  UploadOutcome o = Upload(options_,
                           {failing("late", std::chrono::milliseconds(100)),
                            failing("early", std::chrono::milliseconds(0))},
                           context_, out_);
  ASSERT_EQ(o.Results.size(), 2u);
  auto ends_with = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  for (const UploadResult& r : o.Results) {
    EXPECT_TRUE(ends_with(r.Error->message(), "error: " + r.Path + " attempt 5"))
        << r.Error->message();
  }
  ASSERT_TRUE(o.Error);
  EXPECT_TRUE(ends_with(o.Error->message(), "error: late attempt 5")) << o.Error->message();
}

TEST_F(ReleaseUploadTest, ConfigurationErrorsAreFailedAttempts) {
  context_.Endpoint = net::Endpoint{service_->url(), ""};
  webbuild::FileForUpload f = File("a.map", "{}");
  UploadResult r = Upload(options_, {f}, context_, out_).Results[0];
  EXPECT_FALSE(r.Success);
  EXPECT_NE(r.Error->message().find("error: API request error.Check your configuration."
                                    "<auth.token> is empty"),
            std::string::npos);
}

TEST_F(ReleaseUploadTest, ABodyIsSentAgainWhenAKeptConnectionTurnsOutClosed) {
  webbuild::FileForUpload first = File("first.map", "{}");
  ASSERT_TRUE(Upload(options_, {first}, context_, out_).Results[0].Success);  // a kept connection
  // The next request on it is read and then dropped without a reply: the client sends it
  // again on a new connection, reading the streamed body from its start once more.
  service_->SetRules(
      json::array({{{"path", service::kReleaseUploadPath}, {"close", true}, {"times", 1}}}));
  std::string content(300 * 1024, 'm');
  content[0] = '{';
  webbuild::FileForUpload f = File("again.map", content);
  out_.str("");
  UploadResult r = Upload(options_, {f}, context_, out_).Results[0];
  EXPECT_TRUE(r.Success) << (r.Error ? r.Error->message() : "");
  EXPECT_EQ(out_.str(), "uploading file: " + f.Path + "\n");  // one attempt
  EXPECT_TRUE(waits_.empty());
  auto reqs = UploadRequests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1]["parts"][0]["size"], content.size());
  EXPECT_EQ(reqs[2]["parts"][0]["size"], content.size());
  EXPECT_TRUE(Stored(f) == content);
}

TEST_F(ReleaseUploadTest, EveryCandidateGivesOneResultOverFewConnections) {
  std::vector<webbuild::FileForUpload> files;
  for (int i = 0; i < 23; ++i) {
    files.push_back(File("f" + std::to_string(i) + ".map", std::string(1000 + i, 'a' + i % 26)));
  }
  const int64_t before = service_->Stats()["connections"].get<int64_t>();
  UploadOutcome o = Upload(options_, files, context_, out_);
  ASSERT_EQ(o.Results.size(), files.size());
  std::vector<std::string> paths;
  for (const auto& r : o.Results) {
    EXPECT_TRUE(r.Success) << r.Path;
    paths.push_back(r.Path);
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> want;
  for (const auto& f : files) want.push_back(f.Path);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(paths, want);
  for (const auto& f : files) {
    EXPECT_EQ(Stored(f), std::string(f.Size, static_cast<char>(ReadFile(f.Path)[0]))) << f.Name;
  }
  EXPECT_LE(client_.ConnectionsOpened(), 5);
  EXPECT_LE(service_->Stats()["connections"].get<int64_t>() - before, 5);
  // Every progress line is whole.
  std::istringstream lines(out_.str());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_EQ(line.rfind("uploading file: " + dir_.string() + "/f", 0), 0u) << line;
  }
  EXPECT_EQ(count, 23);
}

}  // namespace
}  // namespace quelora::release
