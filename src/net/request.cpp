#include "net/request.hpp"

#include <any>
#include <memory>

#include "net/multipart.hpp"
#include "net/url_escape.hpp"
#include "util/file.hpp"

namespace quelora::net {
namespace {

bool sameHeaderName(std::string_view a, std::string_view b) { return base::EqualFoldAscii(a, b); }

void setHeader(Headers& headers, std::string name, std::string value) {
  for (auto& [n, v] : headers) {
    if (sameHeaderName(n, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

// `path` with every segment or query value that equals a secret (as sent: plain or
// percent-encoded) replaced by "xxxxx".
std::string maskedPath(std::string_view path, const std::vector<std::string>& secrets) {
  if (secrets.empty()) return std::string(path);
  auto secret = [&](std::string_view piece) {
    for (const std::string& s : secrets) {
      if (!s.empty() && (piece == s || piece == QueryEscape(s) || piece == PathEscape(s))) {
        return true;
      }
    }
    return false;
  };
  std::string out;
  size_t start = 0;
  const size_t query = path.find('?');
  while (start <= path.size()) {
    // Pieces end at "/" in the path, at "&" in the query; a query piece is "name=value".
    const bool in_query = query != std::string_view::npos && start > query;
    size_t end = path.find_first_of(in_query ? "&" : "/?", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(start, end - start);
    size_t value_at = 0;
    if (in_query) {
      const size_t eq = piece.find('=');
      value_at = eq == std::string_view::npos ? piece.size() : eq + 1;
    }
    out += piece.substr(0, value_at);
    out += secret(piece.substr(value_at)) ? "xxxxx" : std::string(piece.substr(value_at));
    if (end == path.size()) break;
    out += path[end];
    start = end + 1;
  }
  return out;
}

// Sends `request` (whose body is already set) to the endpoint; see doRequest.
Result<void> send(HttpClient& client, const std::optional<Endpoint>& endpoint, HttpRequest request,
                  std::string_view path, const Headers& headers, const BodyDecoder& decode) {
  if (!endpoint) return Fail(NewRequestError(kRequestErrorConfigFile, ""));
  if (endpoint->Beacon.empty()) {
    return Fail(NewRequestError(kRequestErrorConfigFile, "<beacon> is empty"));
  }
  if (endpoint->Token.empty()) {
    return Fail(NewRequestError(kRequestErrorConfigFile, "<auth.token> is empty"));
  }

  request.url = endpoint->Beacon + std::string(path);
  if (!endpoint->Secrets.empty())
    request.shown_url = endpoint->Beacon + maskedPath(path, endpoint->Secrets);
  setHeader(request.headers, "Authorization", "token " + endpoint->Token);
  for (const auto& [name, value] : headers) {
    setHeader(request.headers, CanonicalHeaderKey(name), value);
  }

  Result<HttpResponse> response = client.Send(request);
  if (!response) return Fail(std::move(response.error()));
  if (response->status != 200) {
    RequestError refused{kRequestErrorRequest, "statusCode: " + std::to_string(response->status),
                         static_cast<int>(response->status), response->retry_after};
    std::string text = refused.Error();
    return Fail(quelora::Error(std::move(text), std::any(std::move(refused))));
  }
  return decode(response->body);
}

}  // namespace

Result<void> doRequest(HttpClient& client, const std::optional<Endpoint>& endpoint,
                       std::string_view method, std::string_view path, const Headers& headers,
                       std::optional<std::string_view> body, const BodyDecoder& decode) {
  HttpRequest request;
  request.method = std::string(method);
  request.body = body;
  return send(client, endpoint, std::move(request), path, headers, decode);
}

Result<void> doRequest(HttpClient& client, const std::optional<Endpoint>& endpoint,
                       std::string_view method, std::string_view path, const Headers& headers,
                       BodySource& body, const BodyDecoder& decode) {
  HttpRequest request;
  request.method = std::string(method);
  request.stream = &body;
  return send(client, endpoint, std::move(request), path, headers, decode);
}

Result<void> Request(HttpClient& client, const std::optional<Endpoint>& endpoint,
                     std::string_view method, std::string_view path,
                     const std::optional<Json>& body, const BodyDecoder& decode) {
  std::optional<std::string> encoded;
  if (body) {
    try {
      encoded = body->dump();
    } catch (const Json::exception&) {
      return Fail(NewRequestError(kRequestErrorRequest, "request body is invalid"));
    }
  }
  const Headers headers = {{"Content-Type", "application/json; charset=utf-8"}};
  std::optional<std::string_view> payload;
  if (encoded) payload = *encoded;
  return doRequest(client, endpoint, method, path, headers, payload, decode);
}

namespace {

// A body that reports how far it has been read, which is how far the upload has gone.
class ProgressSource : public BodySource {
 public:
  ProgressSource(BodySource& inner, const ProgressFunc& report) : inner_(inner), report_(report) {}
  int64_t Size() const override { return inner_.Size(); }
  Result<size_t> Read(char* buf, size_t len) override {
    auto n = inner_.Read(buf, len);
    if (n) {
      sent_ += static_cast<int64_t>(*n);
      report_(sent_, inner_.Size());
    }
    return n;
  }
  Result<void> Seek(int64_t offset) override {
    auto r = inner_.Seek(offset);
    if (r) sent_ = offset;
    return r;
  }

 private:
  BodySource& inner_;
  const ProgressFunc& report_;
  int64_t sent_ = 0;
};

}  // namespace

Result<void> UploadRequest(HttpClient& client, const std::optional<Endpoint>& endpoint,
                           std::string_view path, const FilePart& file,
                           const std::map<std::string, std::string>& fields,
                           const BodyDecoder& decode, const ProgressFunc& on_progress) {
  Result<std::unique_ptr<std::istream>> in = util::OpenFileForReading(file.Path);
  if (!in) return Fail(std::move(in.error()));
  MultipartWriter form;
  if (auto r = form.AddFile("file", file.Name, std::move(*in), file.Path); !r) {
    return Fail(std::move(r.error()));
  }
  for (const auto& [name, value] : fields) form.AddField(name, value);
  const Headers headers = {{"Content-Type", form.ContentType()}};
  const std::unique_ptr<BodySource> body = form.FinishBody();
  if (on_progress) {
    ProgressSource reporting(*body, on_progress);
    return doRequest(client, endpoint, "POST", path, headers, reporting, decode);
  }
  return doRequest(client, endpoint, "POST", path, headers, *body, decode);
}

}  // namespace quelora::net
