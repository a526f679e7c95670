// The words of transport failures (which layer failed, the hint, whether trying again can
// help) and the secrets that the address an error quotes must not show.
#include "net/network_error.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include "net/request.hpp"

namespace quelora::net {
namespace {

TEST(DescribeTransferFailure, NamesTheLayerThatFailed) {
  struct Case {
    const char* name;
    TransferFacts facts;
    NetworkFailure kind;
    std::string text;
    bool lasting;
  };
  auto facts = [](int code, std::string text = "", long verify = 0, std::string proxy = "",
                  long proxy_status = 0, bool connected = false) {
    TransferFacts f;
    f.curl_code = code;
    f.curl_text = std::move(text);
    f.verify_result = verify;
    f.proxy = std::move(proxy);
    f.proxy_status = proxy_status;
    f.connected = connected;
    f.host = "svc.example:8443";
    f.connect_timeout_ms = 30000;
    return f;
  };
  const std::string proxy = "http://u:xxxxx@proxy.example:3128";
  const Case cases[] = {
      {"resolve", facts(CURLE_COULDNT_RESOLVE_HOST), NetworkFailure::Resolve,
       "the name \"svc.example\" does not resolve; check the host name in the beacon address and "
       "this machine's DNS settings",
       true},
      {"refused", facts(CURLE_COULDNT_CONNECT), NetworkFailure::Refused,
       "connection refused by svc.example:8443; check the beacon address and that the service is "
       "running",
       false},
      {"connect timeout", facts(CURLE_OPERATION_TIMEDOUT), NetworkFailure::ConnectTimeout,
       "connecting to svc.example:8443 timed out after 30 s; check the address, and any firewall "
       "or proxy on the way",
       false},
      {"reply timeout", facts(CURLE_OPERATION_TIMEDOUT, "Operation timed out", 0, "", 0, true),
       NetworkFailure::Timeout, "no complete reply in time (Operation timed out)", false},
      {"untrusted",
       facts(CURLE_PEER_FAILED_VERIFICATION, "", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT),
       NetworkFailure::Untrusted,
       "the certificate of svc.example is not trusted (self-signed certificate); add the "
       "certificate authority that issued it with the C setting",
       true},
      {"expired", facts(CURLE_PEER_FAILED_VERIFICATION, "", X509_V_ERR_CERT_HAS_EXPIRED),
       NetworkFailure::Expired,
       "the certificate of svc.example has expired; the service must renew it (check this "
       "machine's clock too)",
       true},
      {"other host (libcurl's check)",
       facts(CURLE_PEER_FAILED_VERIFICATION,
             "SSL: no alternative certificate subject name matches target host name 'svc.example'"),
       NetworkFailure::WrongHost,
       "the certificate of svc.example names another host; use the address the certificate was "
       "issued for",
       true},
      {"proxy refuses the connection", facts(CURLE_COULDNT_CONNECT, "", 0, proxy),
       NetworkFailure::ProxyRefused,
       "the proxy " + proxy + " refused the connection; check the P setting", false},
      {"proxy asks for credentials",
       facts(CURLE_RECV_ERROR, "CONNECT tunnel failed", 0, proxy, 407),
       NetworkFailure::ProxyRefused,
       "the proxy " + proxy +
           " refused the request (407 Proxy Authentication Required); give the proxy's user and "
           "password in its address (http://user:password@host:port)",
       true},
      {"proxy cannot reach the service", facts(CURLE_RECV_ERROR, "", 0, proxy, 502),
       NetworkFailure::ProxyRefused,
       "the proxy " + proxy +
           " refused the request (502); check that the proxy lets this machine reach the service",
       false},
      {"proxy name", facts(CURLE_COULDNT_RESOLVE_PROXY, "", 0, proxy), NetworkFailure::ProxyResolve,
       "the name of the proxy " + proxy + " does not resolve; check the P setting", false},
      {"proxy address",
       facts(CURLE_COULDNT_RESOLVE_PROXY, "Unsupported proxy syntax in '...'", 0, proxy),
       NetworkFailure::ProxyAddress,
       "the proxy address " + proxy +
           " is not usable; check the P setting; characters such "
           "as spaces, \"#\" or \"@\" in a user name or password are written percent-encoded "
           "(%20, %23, %40)",
       true},
      {"reset", facts(CURLE_RECV_ERROR, "Connection reset by peer", 0, "", 0, true),
       NetworkFailure::Reset,
       "the connection to svc.example:8443 ended before the reply was complete (Connection reset "
       "by peer)",
       false},
  };
  for (const Case& c : cases) {
    // The hints name the settings as the layer above says, never a flag of their own.
    const NetworkError e =
        DescribeTransferFailure(c.facts, {"the P setting", "the C setting", "the T settings"});
    EXPECT_EQ(e.Kind, c.kind) << c.name;
    EXPECT_EQ(e.Text(), c.text) << c.name;
    EXPECT_EQ(IsLasting(e), c.lasting) << c.name;
  }
}

TEST(SecretsInAddresses, AppTokenIsMaskedInThePathAndTheQuery) {
  HttpClient client(ClientOptions{.transport = TransportSettings{}});
  ResponseData r;
  // Nothing listens on port 1: every request fails in the transport, quoting its address.
  for (const std::string secret : {"ab", "app&token=/x"}) {
    const Endpoint endpoint{"http://127.0.0.1:1/base", "secrets-token", {secret}};
    const struct {
      std::string path, shown;
    } cases[] = {
        {"/list?productType=web&appToken=" +
             std::string(secret == "ab" ? "ab" : "app%26token%3D%2Fx"),
         "/list?productType=web&appToken=xxxxx"},
        {"/appkey/" + std::string(secret == "ab" ? "ab" : "app&token=%2Fx") + "/more",
         "/appkey/xxxxx/more"},
        {"/abc?q=abc", "/abc?q=abc"},  // a value that only contains the secret stays
    };
    for (const auto& c : cases) {
      auto got = doRequest(client, endpoint, "GET", c.path, {}, std::nullopt, DecodeInto(r));
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message().rfind("Get \"http://127.0.0.1:1/base" + c.shown + "\": ", 0),
                0u)
          << got.error().message();
      ASSERT_NE(NetworkErrorOf(got.error()), nullptr);
      EXPECT_EQ(NetworkErrorOf(got.error())->Kind, NetworkFailure::Refused);
    }
  }
}

}  // namespace
}  // namespace quelora::net
