#pragma once
// The HTTP client every service request goes through: libcurl easy handles sharing one
// connection cache (plus DNS and TLS sessions), so connections stay open and are reused by
// later requests, also from other threads.
//
// Transport settings come from the environment (TransportSettings::FromEnvironment, given the
// environment by the caller) the way command-line users expect:
//   http:// URLs use http_proxy or HTTP_PROXY, https:// URLs https_proxy or HTTPS_PROXY (the
//   lower-case name wins when both are set); no_proxy / NO_PROXY lists hosts reached
//   directly ("*" for all). SSL_CERT_FILE / SSL_CERT_DIR name the certificate authorities to
//   trust instead of the system's bundle. Certificates are always verified.
// The user's own settings (UseNetworkSettings) come on top: one proxy for every scheme, and a
// PEM bundle of authorities trusted besides the others.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "net/network_error.hpp"
#include "platform/environment.hpp"

namespace quelora::net {

// Header name/value pairs, in the order they are sent.
using Headers = std::vector<std::pair<std::string, std::string>>;

// A request body read piece by piece while it is sent, so that it is never held in memory
// whole (a file part streamed from disk). Its size is known before sending and goes out as
// Content-Length.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The exact number of bytes of the body.
  virtual int64_t Size() const = 0;
  // Copies the next bytes of the body into `buf` (at most `len`) and returns how many; 0 only
  // at the end. An error ends the request with that error.
  virtual Result<size_t> Read(char* buf, size_t len) = 0;
  // Continues at byte `offset` of the body: the client starts over when a kept-alive
  // connection turns out to be closed and the request is sent again on a new one.
  virtual Result<void> Seek(int64_t offset) = 0;
};

struct HttpRequest {
  std::string method;
  std::string url;
  Headers headers = {};
  std::optional<std::string_view> body = {};  // sent with its length; none sends no body
  // When set, the body is read from here while it is sent (from its first byte), and `body`
  // is not used. Not owned; it must outlive Send.
  BodySource* stream = nullptr;
  // The address as messages quote it (secrets in its path or query masked); `url` when empty.
  // Passwords in it are masked either way.
  std::string shown_url = {};
};

struct HttpResponse {
  long status = 0;
  std::string body;              // read only when the status is 200
  std::string retry_after = {};  // the Retry-After header of the reply, "" when none
};

struct TransportSettings {
  std::string http_proxy;
  std::string https_proxy;
  std::string no_proxy;
  std::string ca_file;
  std::string ca_dir;
  std::string ca_missing;  // why HTTPS cannot work: no certificate authorities were found
  bool native_ca = false;  // the system's certificate store too (Windows)

  static TransportSettings FromEnvironment(const platform::EnvLookup& env);

  // The proxy configured for the URL's scheme ("" when none); hosts in `no_proxy` bypass it.
  const std::string& ProxyFor(std::string_view url) const;
};

inline constexpr size_t kDefaultMaxReplyBytes = size_t{64} << 20;

struct ClientOptions {
  // Limit for a whole request, from connecting to the end of the reply body. Requests whose
  // body is streamed (file uploads) have none: a large file on a slow but healthy line may
  // take any time, and only the stall limit ends it.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A request during which no byte is sent or received for this long ends with the
  // transport error "no progress for <n> s".
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
  // Most a reply body may hold once unpacked; far above any real reply, it keeps a hostile or
  // broken service (a gzip bomb, an endless body) from exhausting memory.
  size_t max_reply_bytes = kDefaultMaxReplyBytes;
  TransportSettings transport;
};

// What the user chose for the network, on top of the environment's settings.
struct NetworkSettings {
  std::string proxy;    // the proxy for every scheme in place of the proxy variables; "" keeps them
  std::string ca_file;  // a PEM bundle of authorities trusted besides the others; "" for none
  SettingNames names;   // where the user sets these, as the hints of failures name it
};

class HttpClient {
 public:
  explicit HttpClient(ClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the reply. Transport failures (bad URL, refused
  // connection, TLS failure, time or stall limit, an interrupt noted by
  // platform::Interrupted, which ends the request within about a second) come back as errors
  // in the form
  //   Post "<url>": <reason>; <hint>
  // with a NetworkError payload where the layer that failed is known (network_error.hpp); a
  // proxy's 407 to a request sent through it is one too. A reply with any other status is a
  // response; its body is read only for status 200. A body
  // that would hold more than max_reply_bytes (after unpacking) ends the request with the
  // "request" RequestError "reply body is larger than <n> MiB".
  // Header values and passwords in the URL are never part of an error text.
  Result<HttpResponse> Send(const HttpRequest& request);

  // Applies `settings` to every later request. Fails, and changes nothing, when the CA file
  // cannot be read or holds no certificate. Call before the first request.
  Result<void> UseNetworkSettings(const NetworkSettings& settings);

  // Connections opened so far; a request over a reused connection adds none.
  int64_t ConnectionsOpened() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `address` with every password-like part of its user information replaced by "xxxxx":
// whatever lies between the first ':' after the scheme (or the start, with no "://") and the
// last '@', however malformed the address. "user@host" and addresses without '@' are
// returned unchanged.
std::string RedactedAddress(std::string_view address);

// "Content-type" -> "Content-Type": first letter and letters after "-" upper-case, the rest
// lower-case. Names with characters not allowed in a header name are returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

}  // namespace quelora::net
