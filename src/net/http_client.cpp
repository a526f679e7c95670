#include "net/http_client.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <any>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "base/path_error.hpp"
#include "base/strings.hpp"
#include "base/version.hpp"
#include "net/ca_locations.hpp"
#include "net/network_error.hpp"
#include "net/request_error.hpp"
#include "platform/interrupt.hpp"
#include "platform/system.hpp"
#include "util/file.hpp"

namespace quelora::net {
namespace {

bool isTokenChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return kExtra.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isTokenChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Control characters other than tab would end the header line early (header injection).
bool isValidHeaderValue(std::string_view v) {
  for (char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

std::string schemeOf(std::string_view url) {
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return "";
  return base::ToLowerAscii(url.substr(0, colon));
}

// "POST" -> "Post", the usual way of naming the operation in a transport error.
std::string operationName(std::string_view method) {
  std::string op = base::ToLowerAscii(method);
  if (!op.empty()) op[0] = base::ToUpperAscii(op[0]);
  return op;
}

// The password-like part of `address` as [begin, end) offsets, or begin == end when there is
// none. Malformed addresses count too: "#" or "/" inside a password must not let it through.
std::pair<size_t, size_t> passwordSpan(std::string_view address) {
  const size_t scheme_end = address.find("://");
  const size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos || at < start) return {0, 0};
  const size_t colon = address.find(':', start);
  if (colon == std::string_view::npos || colon > at) return {0, 0};
  return {colon + 1, at};
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  if (what.empty()) return text;
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
  return text;
}

constexpr std::string_view kMask = "xxxxx";

std::string firstSet(const platform::EnvLookup& env, const char* a, const char* b) {
  for (const char* name : {a, b}) {
    if (auto v = env(name); v && !v->empty()) return *v;
  }
  return "";
}

struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  size_t max_body = 0;
  bool refused = false;    // reply status was not 200: its body is not read
  bool too_large = false;  // the body passed max_body
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    t->refused = true;
    return 0;  // stops the transfer
  }
  // libcurl hands over unpacked data, so this bounds a compressed reply too.
  if (size * count > t->max_body - t->body.size()) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, size * count);
  return size * count;
}

// A streamed request body as libcurl reads it; the first error of the source is kept so that
// the request fails with it rather than with libcurl's "aborted by callback".
struct Upstream {
  BodySource* source = nullptr;
  std::optional<Error> error;
};

size_t onRead(char* buf, size_t size, size_t count, void* user) {
  auto* up = static_cast<Upstream*>(user);
  Result<size_t> n = up->source->Read(buf, size * count);
  if (!n) {
    up->error = std::move(n.error());
    return CURL_READFUNC_ABORT;
  }
  return *n;
}

int onSeek(void* user, curl_off_t offset, int origin) {
  auto* up = static_cast<Upstream*>(user);
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  if (auto r = up->source->Seek(static_cast<int64_t>(offset)); !r) {
    up->error = std::move(r.error());
    return CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_OK;
}

// Ends a transfer that has made no progress for the stall limit, and any transfer once the
// run is interrupted. libcurl calls this often while data moves and about once a second when
// nothing does.
struct ProgressWatch {
  std::chrono::milliseconds stall_limit;
  std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();
  curl_off_t moved = 0;
  bool stalled = false;
  bool interrupted = false;
};

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* watch = static_cast<ProgressWatch*>(user);
  if (platform::Interrupted()) {
    watch->interrupted = true;
    return 1;
  }
  const auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow != watch->moved) {
    watch->moved = dlnow + ulnow;
    watch->last_change = now;
  } else if (now - watch->last_change >= watch->stall_limit) {
    watch->stalled = true;
    return 1;
  }
  return 0;
}

std::string stallHint(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  return "no progress for " +
         (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

std::string replyLimitHint(size_t limit) {
  constexpr size_t kMiB = size_t{1} << 20;
  if (limit >= kMiB && limit % kMiB == 0) {
    return "reply body is larger than " + std::to_string(limit / kMiB) + " MiB";
  }
  return "reply body is larger than " + std::to_string(limit) + " bytes";
}

// Host and port of an http(s) URL as a connection sees them: "example.com:443".
std::string hostPortOf(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  std::string_view rest = url.substr(start);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  const size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
    return std::string(rest);
  }
  return std::string(rest) + (schemeOf(url) == "https" ? ":443" : ":80");
}

// Whether the URL's host is one that `no_proxy` lists, the way libcurl reads the list: "*"
// for every host, else names (a leading "." ignored) matching the host or a domain it is in.
bool bypassesProxy(std::string_view url, std::string_view no_proxy) {
  std::string host = hostPortOf(url);
  host = host.substr(0, host.rfind(':'));
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  host = base::ToLowerAscii(host);
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t end = no_proxy.find(',', start);
    if (end == std::string_view::npos) end = no_proxy.size();
    std::string_view raw = no_proxy.substr(start, end - start);
    while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
    std::string entry = base::ToLowerAscii(raw);
    start = end + 1;
    if (entry == "*") return true;
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// A plain function as the deleter: HttpClient::Impl holds these, and a type of this file's
// own would give the client's record a member of internal linkage.
using Certificates = std::vector<std::unique_ptr<X509, decltype(&X509_free)>>;

// Adds the user's authorities to whatever trusted set libcurl has loaded for this handshake
// (the system's bundle, SSL_CERT_FILE or SSL_CERT_DIR), so both are trusted.
CURLcode onSslContext(CURL*, void* ssl_ctx, void* user) {
  const auto* certs = static_cast<const Certificates*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const auto& c : *certs) X509_STORE_add_cert(store, c.get());
  return CURLE_OK;
}

// Far above any bundle of certificate authorities (the system's is a few hundred kilobytes).
constexpr size_t kMaxCertificateFileBytes = size_t{16} << 20;

Result<Certificates> readCertificates(const std::string& path) {
  // Read here rather than by OpenSSL, which would wait forever on a FIFO.
  Result<std::string> text = util::ReadWholeFile(path, kMaxCertificateFileBytes);
  if (!text) return Fail(std::move(text.error()));
  BIO* bio = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()));
  if (bio == nullptr) {
    ERR_clear_error();
    return Fail("the certificate file " + path + " could not be read");
  }
  Certificates certs;
  while (X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    certs.emplace_back(c, &X509_free);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the file reads as an error
  if (certs.empty()) return Fail("the certificate file " + path + " holds no PEM certificate");
  return certs;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

TransportSettings TransportSettings::FromEnvironment(const platform::EnvLookup& env) {
  TransportSettings s;
  s.http_proxy = firstSet(env, "http_proxy", "HTTP_PROXY");
  s.https_proxy = firstSet(env, "https_proxy", "HTTPS_PROXY");
  s.no_proxy = firstSet(env, "no_proxy", "NO_PROXY");
  if constexpr (platform::kWindows) {
    // The authorities are those of the Windows certificate store (what IT installed included);
    // SSL_CERT_FILE and SSL_CERT_DIR add more, as --ca-file does.
    s.ca_file = env("SSL_CERT_FILE").value_or("");
    s.ca_dir = env("SSL_CERT_DIR").value_or("");
    s.native_ca = true;
  } else if (auto ca = FindCaLocation(env, util::FileExists, util::DirExists)) {
    s.ca_file = std::move(ca->file);
    s.ca_dir = std::move(ca->dir);
  } else {
    s.ca_missing = ca.error().message();
  }
  return s;
}

const std::string& TransportSettings::ProxyFor(std::string_view url) const {
  static const std::string kNone;
  if (bypassesProxy(url, no_proxy)) return kNone;
  const std::string scheme = schemeOf(url);
  if (scheme == "https") return https_proxy;
  if (scheme == "http") return http_proxy;
  return kNone;
}

std::string RedactedAddress(std::string_view address) {
  const auto [begin, end] = passwordSpan(address);
  if (begin == end) return std::string(address);
  return std::string(address.substr(0, begin)) + std::string(kMask) +
         std::string(address.substr(end));
}

std::string CanonicalHeaderKey(std::string_view name) {
  if (!isToken(name)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

struct HttpClient::Impl {
  ClientOptions options;
  CURLSH* share = nullptr;  // made by Share() at the first request
  std::once_flag share_made;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::atomic<int64_t> connections{0};
  Certificates extra_certs;  // the user's own, trusted besides the others
  SettingNames setting_names;

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[data].unlock();
  }
  CURLSH* Share();
};

HttpClient::HttpClient(ClientOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

HttpClient::~HttpClient() {
  if (impl_->share != nullptr) curl_share_cleanup(impl_->share);
}

CURLSH* HttpClient::Impl::Share() {
  // Made at the first request: a run that sends nothing (a bundle kept, a dry run) pays
  // nothing for the transport.
  std::call_once(share_made, [this] {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  });
  return share;
}

Result<void> HttpClient::UseNetworkSettings(const NetworkSettings& settings) {
  Certificates certs;
  if (!settings.ca_file.empty()) {
    auto read = readCertificates(settings.ca_file);
    if (!read) return Fail(std::move(read.error()));
    certs = std::move(*read);
  }
  if (!settings.proxy.empty()) {
    impl_->options.transport.http_proxy = settings.proxy;
    impl_->options.transport.https_proxy = settings.proxy;
  }
  impl_->extra_certs = std::move(certs);
  impl_->setting_names = settings.names;
  return {};
}

int64_t HttpClient::ConnectionsOpened() const { return impl_->connections.load(); }

Result<HttpResponse> HttpClient::Send(const HttpRequest& request) {
  const ClientOptions& opt = impl_->options;
  const std::string& proxy = opt.transport.ProxyFor(request.url);
  const std::string prefix =
      operationName(request.method) + " \"" +
      RedactedAddress(request.shown_url.empty() ? request.url : request.shown_url) + "\": ";
  // The transport's own text may quote parts of a malformed address, the service's or the
  // proxy's: their passwords go there too. Very short ones are left alone, as they would mask
  // ordinary words.
  auto password_of = [](const std::string& address) {
    const auto [begin, end] = passwordSpan(address);
    return end - begin >= 4 ? std::string_view(address).substr(begin, end - begin)
                            : std::string_view();
  };
  const std::string_view password = password_of(request.url);
  const std::string_view proxy_password = password_of(proxy);
  auto masked = [&](std::string_view text) {
    return replaceAll(replaceAll(std::string(text), password, kMask), proxy_password, kMask);
  };
  auto fail = [&](std::string_view reason) { return Fail(prefix + masked(reason)); };
  auto fail_with = [&](NetworkError error) {
    std::string text = prefix + error.Text();
    return Fail(quelora::Error(std::move(text), std::any(std::move(error))));
  };

  if (!isToken(request.method)) return fail("invalid method \"" + request.method + "\"");
  const std::string scheme = schemeOf(request.url);
  if (scheme != "http" && scheme != "https") {
    return fail("unsupported protocol scheme \"" + scheme + "\"");
  }
  // With no authorities of the system's, the user's own alone can still vouch for the peer.
  if (scheme == "https" && !impl_->options.transport.ca_missing.empty() &&
      impl_->extra_certs.empty()) {
    return fail(impl_->options.transport.ca_missing);
  }

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  auto add_header = [&](const std::string& line) {
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  };
  bool has_content_type = false, has_expect = false;
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) return fail("invalid header field name \"" + name + "\"");
    if (!isValidHeaderValue(value)) return fail("invalid header field value for \"" + name + "\"");
    const std::string lower = base::ToLowerAscii(name);
    has_content_type |= lower == "content-type";
    has_expect |= lower == "expect";
    // "Name;" is how libcurl sends a header with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  // No "Expect: 100-continue" round trip, and no form content type made up by libcurl.
  if (!has_expect) add_header("Expect:");
  if (!has_content_type) add_header("Content-Type:");

  CURLSH* share = impl_->Share();  // before the handle: libcurl is set up once, here
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("cannot create a request handle");
  CURL* h = easy.get();
  Transfer transfer;
  transfer.handle = h;
  transfer.max_body = impl_->options.max_reply_bytes;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A streamed body is a file upload: no limit on the whole, the stall limit alone.
  const long whole_limit = request.stream != nullptr ? 0L : static_cast<long>(opt.timeout.count());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, whole_limit);
  ProgressWatch watch{opt.stall_timeout};
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 100L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // Only the places chosen here: a libcurl built with a bundle of its own would otherwise also
  // load that one, and fail every request on a system that has no such file (a folder or
  // SSL_CERT_DIR chosen instead).
  const char* ca_file = opt.transport.ca_file.empty() ? nullptr : opt.transport.ca_file.c_str();
  const char* ca_dir = opt.transport.ca_dir.empty() ? nullptr : opt.transport.ca_dir.c_str();
  curl_easy_setopt(h, CURLOPT_CAINFO, ca_file);
  curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, ca_file);
  curl_easy_setopt(h, CURLOPT_CAPATH, ca_dir);
  curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, ca_dir);
  if (opt.transport.native_ca) {
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  }
  if (!impl_->extra_certs.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &impl_->extra_certs);
  }
  // Set explicitly (also when empty) so that libcurl's own environment lookup, which
  // ignores HTTP_PROXY in capitals, never applies.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, opt.transport.no_proxy.c_str());
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, base::kUserAgent);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // A declared length over the limit is refused before any of the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.max_body));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

  Upstream upstream{request.stream, std::nullopt};
  if (request.stream != nullptr) {
    if (auto r = request.stream->Seek(0); !r) return fail(r.error().message());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.stream->Size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &onRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &upstream);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &onSeek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &upstream);
    if (request.method != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    if (request.method != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  long connects = 0;
  curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
  impl_->connections += connects;

  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  if (upstream.error) return fail(upstream.error->message());
  if (rc == CURLE_ABORTED_BY_CALLBACK && watch.interrupted) return fail("interrupted");
  if (rc == CURLE_ABORTED_BY_CALLBACK && watch.stalled) {
    return fail_with({NetworkFailure::Timeout, stallHint(watch.stall_limit), ""});
  }
  // A refused reply with a large declared body is still just a refusal.
  const bool over_limit = rc == CURLE_FILESIZE_EXCEEDED && response.status == 200;
  if (transfer.too_large || over_limit) {
    return Fail(NewRequestError(kRequestErrorRequest, replyLimitHint(transfer.max_body)));
  }
  const bool body_skipped = (rc == CURLE_WRITE_ERROR && transfer.refused) ||
                            (rc == CURLE_FILESIZE_EXCEEDED && response.status != 200);
  const std::string shown_proxy = RedactedAddress(proxy);
  if (rc != CURLE_OK && !body_skipped) {
    TransferFacts facts;
    facts.curl_code = rc;
    facts.curl_text = masked(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
    curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &facts.verify_result);
    curl_easy_getinfo(h, CURLINFO_PROXY_SSL_VERIFYRESULT, &facts.proxy_verify_result);
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &facts.proxy_status);
    curl_off_t connect_time = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
    facts.connected = connect_time > 0;
    facts.host = hostPortOf(request.url);
    facts.connect_timeout_ms = static_cast<long>(opt.connect_timeout.count());
    // Whether the proxy was used for this host (NO_PROXY) is not reported by libcurl; a host
    // that bypasses it makes no CONNECT and fails with the words of a direct connection
    // unless the failure is the proxy's own.
    if (!proxy.empty()) facts.proxy = shown_proxy;
    return fail_with(DescribeTransferFailure(facts, impl_->setting_names));
  }
  // A 407 can only come from a proxy: the service never asks for proxy credentials.
  if (response.status == 407 && !proxy.empty()) return fail_with(ProxyRefusal(shown_proxy, 407));
  if (response.status != 200) {
    curl_header* retry_after = nullptr;
    if (curl_easy_header(h, "Retry-After", 0, CURLH_HEADER, -1, &retry_after) == CURLHE_OK) {
      response.retry_after = retry_after->value;
    }
  }
  if (response.status == 200) response.body = std::move(transfer.body);
  return response;
}

}  // namespace quelora::net
