// Pure helpers of the client: error texts, URL escaping, multipart framing, header names,
// transport settings from the environment.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "net/http_client.hpp"
#include "net/multipart.hpp"
#include "net/request_error.hpp"
#include "net/url_escape.hpp"

namespace quelora::net {
namespace {

TEST(RequestError, TextByKind) {
  struct Case {
    const char* type;
    const char* hint;
    const char* want;
  } cases[] = {
      {"request", "statusCode: 404", "API request error.Response error.statusCode: 404"},
      {"configFile", "<beacon> is empty",
       "API request error.Check your configuration.<beacon> is empty"},
      {"configFile", "", "API request error.Check your configuration."},
      {"other", "h", "API request error.h"},
  };
  for (const auto& c : cases) {
    quelora::Error e = NewRequestError(c.type, c.hint);
    EXPECT_EQ(e.message(), c.want);
    const RequestError* payload = e.As<RequestError>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->Type, c.type);
    EXPECT_EQ(payload->Hint, c.hint);
    // Still found when wrapped by a caller.
    EXPECT_NE(quelora::Error::Wrap("outer", e).As<RequestError>(), nullptr);
  }
}

TEST(UrlEscape, QueryAndPathSegment) {
  struct Case {
    const char* in;
    const char* query;
    const char* path;
  } cases[] = {
      {"web", "web", "web"},
      {"a b&c", "a+b%26c", "a%20b&c"},
      {"x/y?z#w", "x%2Fy%3Fz%23w", "x%2Fy%3Fz%23w"},
      {"A-Z_a.z~0", "A-Z_a.z~0", "A-Z_a.z~0"},
      {"$+:=@;,%", "%24%2B%3A%3D%40%3B%2C%25", "$+:=@%3B%2C%25"},
      {"版", "%E7%89%88", "%E7%89%88"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
  }
}

TEST(Multipart, FramingOfFileAndFields) {
  MultipartWriter w("BOUND");
  w.AddFile("file", "a \"b\"\\c\r\n.map", "DATA\r\n");
  w.AddField("releaseName", "1.0");
  EXPECT_EQ(w.ContentType(), "multipart/form-data; boundary=BOUND");
  EXPECT_EQ(
      w.Finish(),
      "--BOUND\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"a %22b%22\\\\c%0D%0A.map\"\r\n"
      "Content-Type: application/octet-stream\r\n"
      "\r\n"
      "DATA\r\n"
      "\r\n--BOUND\r\n"
      "Content-Disposition: form-data; name=\"releaseName\"\r\n"
      "\r\n"
      "1.0"
      "\r\n--BOUND--\r\n");
}

TEST(Multipart, RandomBoundaryIsSixtyHexDigits) {
  std::set<std::string> seen;
  const std::regex hex("^[0-9a-f]{60}$");
  for (int i = 0; i < 20; ++i) {
    const std::string b = RandomBoundary();
    EXPECT_TRUE(std::regex_match(b, hex)) << b;
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(CanonicalHeaderKey, Capitalisation) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"content-type", "Content-Type"},   {"CONTENT-TYPE", "Content-Type"},
               {"authorization", "Authorization"}, {"x-a-b", "X-A-B"},
               {"bad name", "bad name"},           {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.want) << c.in;
}

TEST(TransportSettings, ProxyVariablesInEitherCaseLowerCaseFirst) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* http;
    const char* https;
    const char* no_proxy;
  } cases[] = {
      {{}, "", "", ""},
      {{{"HTTP_PROXY", "http://up:1"}}, "http://up:1", "", ""},
      {{{"http_proxy", "http://low:1"}}, "http://low:1", "", ""},
      {{{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}}, "http://low:1", "", ""},
      {{{"http_proxy", ""}, {"HTTP_PROXY", "http://up:1"}}, "http://up:1", "", ""},
      {{{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "localhost"}}, "", "http://s:1", "localhost"},
      {{{"https_proxy", "http://s:2"}, {"no_proxy", "*"}, {"NO_PROXY", "x"}},
       "",
       "http://s:2",
       "*"},
  };
  for (const auto& c : cases) {
    auto s = TransportSettings::FromEnvironment(
        [&](const std::string& name) -> std::optional<std::string> {
          auto it = c.env.find(name);
          if (it == c.env.end()) return std::nullopt;
          return it->second;
        });
    EXPECT_EQ(s.http_proxy, c.http);
    EXPECT_EQ(s.https_proxy, c.https);
    EXPECT_EQ(s.no_proxy, c.no_proxy);
    // A scheme's own variable only: https does not fall back to the http proxy.
    EXPECT_EQ(s.ProxyFor("http://svc/x"), c.http);
    EXPECT_EQ(s.ProxyFor("HTTPS://svc/x"), std::string(c.no_proxy) == "*" ? "" : c.https);
  }
}

TEST(TransportSettings, NoProxyListsHostsAndDomains) {
  TransportSettings s;
  s.http_proxy = s.https_proxy = "http://proxy:3128";
  s.no_proxy = " localhost , .corp.example,10.0.0.5,[::1]";
  const struct {
    const char* url;
    bool direct;
  } cases[] = {
      {"http://localhost:8080/x", true},    {"https://LOCALHOST/x", true},
      {"https://svc.corp.example/x", true}, {"https://corp.example/x", true},
      {"https://notcorp.example/x", false}, {"http://10.0.0.5:80/x", true},
      {"http://10.0.0.50/x", false},        {"http://user:pw@localhost/x", true},
      {"http://[::1]:8080/x", true},        {"https://example.com/?h=localhost", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.ProxyFor(c.url), c.direct ? "" : "http://proxy:3128") << c.url;
  }
}

TEST(TransportSettings, CertificateAuthoritiesFromEnvironment) {
  std::map<std::string, std::string> env = {{"SSL_CERT_FILE", "/ca.pem"},
                                            {"SSL_CERT_DIR", "/certs"}};
  auto s = TransportSettings::FromEnvironment(
      [&](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      });
  EXPECT_EQ(s.ca_file, "/ca.pem");
  EXPECT_EQ(s.ca_dir, "/certs");
}

}  // namespace
}  // namespace quelora::net
