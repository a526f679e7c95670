// doRequest, Request and UploadRequest against the local service.
#include "net/request.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/local_service.hpp"

namespace quelora::net {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kToken = "s3cr3t-token-value";
constexpr const char* kNewPath = "/source-map-api/release/cli/new";

struct Release {
  std::string Name, Ctime;
  static constexpr std::string_view kJsonName = "Release";
  static constexpr auto JsonFields() {
    return std::tuple{JsonField{"name", &Release::Name}, JsonField{"ctime", &Release::Ctime}};
  }
};

struct ListReply : ResponseData {
  std::vector<Release> Data;
  static constexpr std::string_view kJsonName = "ListReply";
  static constexpr auto JsonFields() {
    return std::tuple{JsonField{"code", &ListReply::Code}, JsonField{"msg", &ListReply::Msg},
                      JsonField{"data", &ListReply::Data}};
  }
};

struct BundleReply {
  std::string Status, Message;
  static constexpr std::string_view kJsonName = "BundleReply";
  static constexpr auto JsonFields() {
    return std::tuple{JsonField{"status", &BundleReply::Status},
                      JsonField{"message", &BundleReply::Message}};
  }
};

Json Option(const std::string& name) {
  return Json{{"releaseName", name}, {"productType", "web"}, {"appToken", "app"}};
}

class RequestTest : public testsupport::LocalServiceSuite<kToken> {
 protected:
  void SetUp() override {
    LocalServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    UseConfig(service_->url(), kToken);
  }
  void TearDown() override { endpoint_.reset(); }

  static void UseConfig(const std::string& beacon, const std::string& token) {
    endpoint_ = Endpoint{beacon, token};
  }

  static size_t RequestCount() { return service_->Requests().size(); }
  static json LastRequest() {
    auto all = service_->Requests();
    return all.empty() ? json() : all.back();
  }

  // No proxies or custom authorities from the test's environment.
  static ClientOptions Options(std::chrono::milliseconds timeout = 60s) {
    return ClientOptions{.timeout = timeout, .transport = TransportSettings{}};
  }

  static std::optional<Endpoint> endpoint_;
};

std::optional<Endpoint> RequestTest::endpoint_;

TEST_F(RequestTest, ConfigurationChecksComeFirstAndSendNothing) {
  struct Case {
    bool present;
    std::string beacon, token, want;
  } cases[] = {
      {false, "", "", "API request error.Check your configuration."},
      {true, "", "", "API request error.Check your configuration.<beacon> is empty"},
      {true, service_->url(), "",
       "API request error.Check your configuration.<auth.token> is empty"},
  };
  HttpClient client(Options());
  const size_t before = RequestCount();
  for (const auto& c : cases) {
    if (c.present) {
      UseConfig(c.beacon, c.token);
    } else {
      endpoint_.reset();
    }
    ResponseData r;
    auto got = Request(client, endpoint_, "POST", kNewPath, Option("x"), DecodeInto(r));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
    ASSERT_NE(got.error().As<RequestError>(), nullptr);
    EXPECT_EQ(got.error().As<RequestError>()->Type, "configFile");
  }
  EXPECT_EQ(RequestCount(), before);
  EXPECT_EQ(client.ConnectionsOpened(), 0);
}

TEST_F(RequestTest, JsonRequestCarriesBodyTokenAndContentType) {
  HttpClient client(Options());
  ResponseData r;
  ASSERT_TRUE(Request(client, endpoint_, "POST", kNewPath, Option("1.2.0"), DecodeInto(r)));
  EXPECT_EQ(r.Code, 200);
  json req = LastRequest();
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["path"], kNewPath);
  EXPECT_TRUE(req["authorized"].get<bool>());
  EXPECT_EQ(req["headers"]["Content-Type"], "application/json; charset=utf-8");
  EXPECT_EQ(req["body"], R"({"releaseName":"1.2.0","productType":"web","appToken":"app"})");

  // Same name again: still status 200; the code tells.
  ASSERT_TRUE(Request(client, endpoint_, "POST", kNewPath, Option("1.2.0"), DecodeInto(r)));
  EXPECT_EQ(r.Code, 1001);
}

TEST_F(RequestTest, GetWithoutBodyStillSendsJsonContentType) {
  HttpClient client(Options());
  ListReply r;
  ASSERT_TRUE(Request(client, endpoint_, "GET",
                      "/source-map-api/release/cli/list?productType=web&appToken=app", std::nullopt,
                      DecodeInto(r)));
  json req = LastRequest();
  EXPECT_EQ(req["method"], "GET");
  EXPECT_EQ(req["body_size"], 0);
  EXPECT_EQ(req["headers"]["Content-Type"], "application/json; charset=utf-8");
}

TEST_F(RequestTest, BeaconAndPathArePlainlyConcatenated) {
  HttpClient client(Options());
  struct Case {
    std::string beacon_suffix, want_path;
  } cases[] = {{"/api", "/api/source-map-api/release/cli/new"},
               {"/", "//source-map-api/release/cli/new"}};
  for (const auto& c : cases) {
    UseConfig(service_->url() + c.beacon_suffix, kToken);
    ResponseData r;
    auto got = Request(client, endpoint_, "POST", kNewPath, Option("p"), DecodeInto(r));
    ASSERT_FALSE(got);  // the service knows no such path
    EXPECT_EQ(got.error().message(), "API request error.Response error.statusCode: 404");
    EXPECT_EQ(LastRequest()["path"], c.want_path);
  }
}

TEST_F(RequestTest, OnlyStatus200Counts) {
  HttpClient client(Options());
  for (int status : {201, 204, 301, 401, 500, 503}) {
    service_->SetRules(json{{"path", kNewPath}, {"http_status", status}});
    ResponseData r;
    auto got = Request(client, endpoint_, "POST", kNewPath, Option("s"), DecodeInto(r));
    ASSERT_FALSE(got) << status;
    EXPECT_EQ(got.error().message(),
              "API request error.Response error.statusCode: " + std::to_string(status));
    ASSERT_NE(got.error().As<RequestError>(), nullptr);
    EXPECT_EQ(got.error().As<RequestError>()->Type, "request");
    EXPECT_EQ(r.Code, 0) << "the body of a refused reply is not decoded";
  }
}

TEST_F(RequestTest, WrongTokenIsRefusedWithoutShowingIt) {
  HttpClient client(Options());
  UseConfig(service_->url(), "not-the-token");
  ResponseData r;
  auto got = Request(client, endpoint_, "POST", kNewPath, Option("t"), DecodeInto(r));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "API request error.Response error.statusCode: 401");
}

TEST_F(RequestTest, ReplyBodiesThatDoNotDecode) {
  HttpClient client(Options());
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"code\":", "unexpected end of JSON input"},
      {"oops", "invalid character 'o' in JSON input at offset 0"},
      {"{\"code\":\"200\"}",
       "json: cannot unmarshal string into field ResponseData.code of type int64"},
  };
  for (const auto& c : cases) {
    service_->SetRules(json{{"path", kNewPath}, {"body", c.body}});
    ResponseData r;
    auto got = Request(client, endpoint_, "POST", kNewPath, Option("m"), DecodeInto(r));
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_EQ(got.error().As<RequestError>(), nullptr) << "decoder errors are returned unchanged";
  }
}

TEST_F(RequestTest, TransportFailuresKeepTheTransportTextAndNameTheUrl) {
  HttpClient client(Options());
  ResponseData r;

  UseConfig("http://127.0.0.1:1", kToken);
  auto refused = Request(client, endpoint_, "POST", kNewPath, Option("u"), DecodeInto(r));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message().rfind(
                "Post \"http://127.0.0.1:1/source-map-api/release/cli/new\": ", 0),
            0u)
      << refused.error().message();
  EXPECT_NE(refused.error().message().find("connect"), std::string::npos);

  for (const char* beacon : {"ftp://127.0.0.1", "127.0.0.1:8080"}) {
    UseConfig(beacon, kToken);
    auto got = Request(client, endpoint_, "GET", "/x", std::nullopt, DecodeInto(r));
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message().find("unsupported protocol scheme"), std::string::npos)
        << got.error().message();
  }

  UseConfig(service_->url(), kToken);
  service_->SetRules(json{{"path", kNewPath}, {"close", true}});
  auto closed = Request(client, endpoint_, "POST", kNewPath, Option("c"), DecodeInto(r));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message().rfind("Post \"" + service_->url() + kNewPath + "\": ", 0), 0u)
      << closed.error().message();
}

TEST_F(RequestTest, TimeLimitCoversTheWholeRequest) {
  HttpClient client(Options(300ms));
  service_->SetRules(json{{"path", kNewPath}, {"delay", 2}, {"times", 1}});
  ResponseData r;
  const auto start = std::chrono::steady_clock::now();
  auto got = Request(client, endpoint_, "POST", kNewPath, Option("slow"), DecodeInto(r));
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message().find("timed out"), std::string::npos) << got.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1900ms);

  // A delay within the limit succeeds.
  HttpClient patient(Options(10s));
  service_->SetRules(json{{"path", kNewPath}, {"delay", 0.3}});
  EXPECT_TRUE(Request(patient, endpoint_, "POST", kNewPath, Option("slow"), DecodeInto(r)));
}

TEST_F(RequestTest, TokenNeverAppearsInErrorsEvenWhenItIsMalformed) {
  HttpClient client(Options());
  const std::string bad_token = std::string(kToken) + "\r\nX-Injected: 1";
  UseConfig(service_->url(), bad_token);
  const size_t before = RequestCount();
  ResponseData r;
  auto got = Request(client, endpoint_, "POST", kNewPath, Option("i"), DecodeInto(r));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "Post \"" + service_->url() + kNewPath +
                                       "\": invalid header field value for \"Authorization\"");
  EXPECT_EQ(got.error().message().find(kToken), std::string::npos);
  EXPECT_EQ(RequestCount(), before);
}

TEST_F(RequestTest, UnencodableBodyIsARequestError) {
  HttpClient client(Options());
  ResponseData r;
  auto got = Request(client, endpoint_, "POST", kNewPath, Option("\xff\xfe"), DecodeInto(r));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "API request error.Response error.request body is invalid");
}

TEST_F(RequestTest, LaterHeadersReplaceEarlierOnesOfTheSameName) {
  HttpClient client(Options());
  ResponseData r;
  ASSERT_TRUE(doRequest(
      client, endpoint_, "POST", kNewPath,
      {{"content-type", "text/plain"}, {"CONTENT-TYPE", "application/json"}, {"x-trace", "1"}},
      Option("h").dump(), DecodeInto(r)));
  json req = LastRequest();
  EXPECT_EQ(req["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(req["headers"]["X-Trace"], "1");
  EXPECT_TRUE(req["authorized"].get<bool>());
}

class UploadTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    dir_ = service_->data_dir() + "/../upload-src-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/bundle.zip", std::ios::binary) << std::string("PK\x03\x04\0zip", 8);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    RequestTest::TearDown();
  }
  std::string dir_;
};

TEST_F(UploadTest, FilePartFirstThenFields) {
  HttpClient client(Options());
  FilePart file{.Name = "QueloraSymbol&1.0&b\"1.zip", .Path = dir_ + "/bundle.zip"};
  BundleReply r;
  ASSERT_TRUE(UploadRequest(client, endpoint_, "/app-api/symbol/appkey/app%2Fx", file,
                            {{"buildVersion", "b1"}, {"shortVersion", "1.0"}}, DecodeInto(r)));
  EXPECT_EQ(r.Status, "SUCCESS");
  json req = LastRequest();
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["path"], "/app-api/symbol/appkey/app%2Fx");
  EXPECT_TRUE(req["authorized"].get<bool>());
  EXPECT_FALSE(req.contains("multipart_error")) << req.dump();
  ASSERT_EQ(req["parts"].size(), 3u);
  EXPECT_EQ(req["parts"][0]["name"], "file");
  EXPECT_EQ(req["parts"][0]["filename"], "QueloraSymbol&1.0&b%221.zip");
  EXPECT_EQ(req["parts"][0]["content_type"], "application/octet-stream");
  EXPECT_EQ(req["parts"][0]["size"], 8);
  std::map<std::string, std::string> fields;
  for (size_t i = 1; i < 3; ++i) fields[req["parts"][i]["name"]] = req["parts"][i]["value"];
  EXPECT_EQ(fields,
            (std::map<std::string, std::string>{{"buildVersion", "b1"}, {"shortVersion", "1.0"}}));
  const std::string ctype = req["headers"]["Content-Type"];
  EXPECT_TRUE(std::regex_match(ctype, std::regex("multipart/form-data; boundary=[0-9a-f]{60}")))
      << ctype;

  std::ifstream stored(
      service_->data_dir() + "/bundles/app%2Fx/QueloraSymbol%261%2E0%26b%25221%2Ezip/content",
      std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, std::string("PK\x03\x04\0zip", 8));
}

TEST_F(UploadTest, EmptyFieldMapSendsOnlyTheFile) {
  HttpClient client(Options());
  BundleReply r;
  ASSERT_TRUE(UploadRequest(client, endpoint_, "/app-api/symbol/appkey/app",
                            FilePart{.Name = "b.zip", .Path = dir_ + "/bundle.zip"}, {},
                            DecodeInto(r)));
  EXPECT_EQ(r.Status, "FAIL");  // the service wants the version fields
  json req = LastRequest();
  ASSERT_EQ(req["parts"].size(), 1u);
  EXPECT_EQ(req["parts"][0]["name"], "file");
}

TEST_F(UploadTest, MissingLocalFileFailsBeforeAnyTraffic) {
  HttpClient client(Options());
  const size_t before = RequestCount();
  BundleReply r;
  auto got =
      UploadRequest(client, endpoint_, "/app-api/symbol/appkey/app",
                    FilePart{.Name = "x.zip", .Path = dir_ + "/missing.zip"}, {}, DecodeInto(r));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "open " + dir_ + "/missing.zip: no such file or directory");
  EXPECT_EQ(RequestCount(), before);
  EXPECT_EQ(client.ConnectionsOpened(), 0);
}

TEST_F(RequestTest, ConnectionsAreReusedAcrossRequestsAndThreads) {
  HttpClient client(Options());
  const int64_t served_before = service_->Stats()["connections"].get<int64_t>();
  ResponseData r;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Request(client, endpoint_, "POST", kNewPath, Option("reuse-" + std::to_string(i)),
                        DecodeInto(r)));
  }
  // Threads taking turns pick up the same idle connection.
  for (int i = 0; i < 3; ++i) {
    std::thread t([&] {
      ResponseData tr;
      EXPECT_TRUE(Request(client, endpoint_, "POST", kNewPath, Option("turn"), DecodeInto(tr)));
    });
    t.join();
  }
  EXPECT_EQ(client.ConnectionsOpened(), 1);
  EXPECT_EQ(service_->Stats()["connections"].get<int64_t>() - served_before, 1);

  // Concurrent threads open at most one connection each, then reuse them.
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        ResponseData tr;
        EXPECT_TRUE(Request(client, endpoint_, "GET",
                            "/source-map-api/release/cli/list?productType=web&appToken=app",
                            std::nullopt, DecodeInto(tr)));
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_LE(client.ConnectionsOpened(), 5);
  EXPECT_LE(service_->Stats()["connections"].get<int64_t>() - served_before, 5);
}

}  // namespace
}  // namespace quelora::net
