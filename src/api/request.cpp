#include "api/request.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "api/multipart.hpp"

namespace quelora::api {
namespace {

bool SameHeaderName(std::string_view a, std::string_view b) { return base::EqualFoldAscii(a, b); }

void SetHeader(Headers& headers, std::string name, std::string value) {
  for (auto& [n, v] : headers) {
    if (SameHeaderName(n, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

Result<std::string> ReadWholeFile(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return Fail("open " + path + ": " + std::strerror(errno));
  std::string content;
  char buf[64 * 1024];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f.get());
    content.append(buf, n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) return Fail("read " + path + ": " + std::strerror(errno));
  return content;
}

}  // namespace

Result<void> doRequest(HttpClient& client, const std::optional<Endpoint>& endpoint,
                       std::string_view method, std::string_view path, const Headers& headers,
                       std::optional<std::string_view> body, const BodyDecoder& decode) {
  if (!endpoint) return Fail(NewRequestError(kRequestErrorConfigFile, ""));
  if (endpoint->Beacon.empty()) {
    return Fail(NewRequestError(kRequestErrorConfigFile, "<beacon> is empty"));
  }
  if (endpoint->Token.empty()) {
    return Fail(NewRequestError(kRequestErrorConfigFile, "<auth.token> is empty"));
  }

  HttpRequest request;
  request.method = std::string(method);
  request.url = endpoint->Beacon + std::string(path);
  request.body = body;
  SetHeader(request.headers, "Authorization", "token " + endpoint->Token);
  for (const auto& [name, value] : headers) {
    SetHeader(request.headers, CanonicalHeaderKey(name), value);
  }

  Result<HttpResponse> response = client.Send(request);
  if (!response) return Fail(std::move(response.error()));
  if (response->status != 200) {
    return Fail(
        NewRequestError(kRequestErrorRequest, "statusCode: " + std::to_string(response->status)));
  }
  return decode(response->body);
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

Result<void> UploadRequest(HttpClient& client, const std::optional<Endpoint>& endpoint,
                           std::string_view path, const FileForUpload& file,
                           const std::map<std::string, std::string>& fields,
                           const BodyDecoder& decode) {
  Result<std::string> content = ReadWholeFile(file.Path);
  if (!content) return Fail(std::move(content.error()));
  MultipartWriter form;
  form.AddFile("file", file.Name, *content);
  for (const auto& [name, value] : fields) form.AddField(name, value);
  const std::string body = form.Finish();
  const Headers headers = {{"Content-Type", form.ContentType()}};
  return doRequest(client, endpoint, "POST", path, headers, body, decode);
}

}  // namespace quelora::api
