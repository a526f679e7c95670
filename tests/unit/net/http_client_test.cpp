// What a hostile or broken service, or a malformed beacon, can make the HTTP client show or
// hold: passwords never reach an error text, and reply bodies are bounded after unpacking.
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include "net/request.hpp"
#include "support/local_service.hpp"

namespace quelora::net {
namespace {

using nlohmann::json;

constexpr const char* kClientToken = "s3cr3t-token-value";
constexpr const char* kPath = "/source-map-api/release/cli/new";

TEST(RedactedAddress, MasksEveryPasswordLikePartHoweverMalformed) {
  struct Case {
    const char* address;
    const char* want;
  } cases[] = {
      {"http://user:pw@127.0.0.1:9/x", "http://user:xxxxx@127.0.0.1:9/x"},
      {"http://user@127.0.0.1:9/x", "http://user@127.0.0.1:9/x"},
      {"http://user:p@ss@127.0.0.1:9", "http://user:xxxxx@127.0.0.1:9"},
      {"https://user:pw@[::1]:8443/x", "https://user:xxxxx@[::1]:8443/x"},
      {"http://[::1]:9/x", "http://[::1]:9/x"},
      {"http://127.0.0.1:9/x", "http://127.0.0.1:9/x"},
      // A "#" or "/" inside the password ends the authority of a well-formed URL.
      {"http://user:PASSW0RD-XYZ#x@127.0.0.1:9", "http://user:xxxxx@127.0.0.1:9"},
      {"http://user:PASSW0RD-XYZ/x@127.0.0.1:9", "http://user:xxxxx@127.0.0.1:9"},
      {"user:PASSW0RD-XYZ@127.0.0.1:9", "user:xxxxx@127.0.0.1:9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactedAddress(c.address), c.want) << c.address;
}

// Without certificate authorities an HTTPS request fails before connecting, with the reason;
// plain HTTP is not concerned.
TEST(HttpClient, NoCertificateAuthoritiesStopsHttpsOnly) {
  ClientOptions o{.transport = TransportSettings{}};
  o.transport.ca_missing = "no certificate authorities found";
  HttpClient client(o);
  auto https = client.Send(HttpRequest{.method = "GET", .url = "https://127.0.0.1:1/x"});
  ASSERT_FALSE(https.has_value());
  EXPECT_EQ(https.error().message(),
            "Get \"https://127.0.0.1:1/x\": no certificate authorities found");
  auto http = client.Send(HttpRequest{.method = "GET", .url = "http://127.0.0.1:1/x"});
  ASSERT_FALSE(http.has_value());
  EXPECT_EQ(http.error().message().find("certificate"), std::string::npos);
}

class HostileReplyTest : public testsupport::LocalServiceSuite<kClientToken> {
 protected:
  static ClientOptions Options(size_t max_reply) {
    ClientOptions o{.transport = TransportSettings{}};
    o.max_reply_bytes = max_reply;
    return o;
  }
};

TEST_F(HostileReplyTest, PasswordsInMalformedBeaconsNeverReachTheError) {
  HttpClient client(Options(kDefaultMaxReplyBytes));
  const std::string port = service_->url().substr(service_->url().rfind(':'));
  const std::string beacons[] = {
      "http://user:PASSW0RD-XYZ#x@127.0.0.1" + port, "http://user:PASSW0RD-XYZ/x@127.0.0.1" + port,
      "user:PASSW0RD-XYZ@127.0.0.1" + port, "http://user:PASSW0RD-XYZ@127.0.0.1:1",
      "http://us:PASSW0RD-XYZ@@[::1]:1"};
  for (const std::string& beacon : beacons) {
    ResponseData r;
    auto got = Request(client, Endpoint{beacon, kClientToken}, "POST", kPath, Json::object(),
                       DecodeInto(r));
    if (got) continue;  // a reply is fine; only an error text could show the password
    EXPECT_EQ(got.error().message().find("PASSW0RD"), std::string::npos) << got.error().message();
    EXPECT_NE(got.error().message().find("xxxxx"), std::string::npos) << got.error().message();
  }
}

TEST_F(HostileReplyTest, RepliesOverTheLimitEndTheRequest) {
  constexpr size_t kLimit = 64 * 1024;
  const std::string head = R"({"code":200,"msg":")";
  const std::string tail = R"("})";
  auto fill = [&](size_t count) {
    return json{{"head", head}, {"unit", "a"}, {"count", count}, {"tail", tail}};
  };
  const size_t fits = kLimit - head.size() - tail.size();
  struct Case {
    const char* what;
    json rule;
    bool ok;
  } cases[] = {
      {"exactly at the limit", {{"fill", fill(fits)}}, true},
      {"one byte over", {{"fill", fill(fits + 1)}}, false},
      {"over, without a declared length",
       {{"fill", fill(4 * kLimit)}, {"undeclared", true}},
       false},
      {"gzip within", {{"fill", fill(fits)}, {"gzip", true}}, true},
      {"gzip that unpacks past it", {{"fill", fill(1 << 24)}, {"gzip", true}}, false},
  };
  HttpClient client(Options(kLimit));
  for (const auto& c : cases) {
    json rule = c.rule;
    rule["path"] = kPath;
    service_->SetRules(rule);
    ResponseData r;
    auto got = Request(client, Endpoint{service_->url(), kClientToken}, "POST", kPath,
                       Json::object(), DecodeInto(r));
    if (c.ok) {
      EXPECT_TRUE(got) << c.what << ": " << got.error().message();
      EXPECT_EQ(r.Msg.size(), fits) << c.what;
      continue;
    }
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message(),
              "API request error.Response error.reply body is larger than 65536 bytes")
        << c.what;
    ASSERT_NE(got.error().As<RequestError>(), nullptr) << c.what;
  }
  // A refusal stays a refusal, whatever body it declares.
  service_->SetRules(json{{"path", kPath}, {"fill", fill(4 * kLimit)}, {"http_status", 500}});
  ResponseData refused;
  auto got500 = Request(client, Endpoint{service_->url(), kClientToken}, "POST", kPath,
                        Json::object(), DecodeInto(refused));
  ASSERT_FALSE(got500);
  EXPECT_EQ(got500.error().message(), "API request error.Response error.statusCode: 500");

  // The default limit is stated in MiB.
  HttpClient defaults(Options(kDefaultMaxReplyBytes));
  service_->SetRules(json{{"path", kPath}, {"fill", fill(65 << 20)}, {"gzip", true}});
  ResponseData r;
  auto got = Request(defaults, Endpoint{service_->url(), kClientToken}, "POST", kPath,
                     Json::object(), DecodeInto(r));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "API request error.Response error.reply body is larger than 64 MiB");
}

}  // namespace
}  // namespace quelora::net
