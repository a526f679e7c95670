#pragma once
// Authenticated requests to the service: doRequest sends (configuration checks, beacon +
// path, the authorisation header, status 200 only, JSON reply decoded into a record);
// Request sends a JSON body; UploadRequest sends one file as a multipart form.
//
// Every failure is returned, nothing is printed or logged here. Failures found by this layer
// are RequestErrors (see request_error.hpp); transport failures keep the transport's text.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "net/http_client.hpp"
#include "net/json_record.hpp"
#include "net/request_error.hpp"

namespace quelora::net {

// The reply envelope shared by the service's JSON replies.
struct ResponseData {
  int64_t Code = 0;
  std::string Msg;

  static constexpr std::string_view kJsonName = "ResponseData";
  static constexpr auto JsonFields() {
    return std::tuple{JsonField{"code", &ResponseData::Code}, JsonField{"msg", &ResponseData::Msg}};
  }
};

// Where requests go and how they authenticate: the service's address and the access token.
// Callers take it from their configuration; std::nullopt stands for "no configuration".
struct Endpoint {
  std::string Beacon;
  std::string Token;
  // Values that request paths carry and messages must not show (the app token): a whole path
  // segment or query value equal to one of them, plain or percent-encoded, reads "xxxxx" in
  // the address an error quotes.
  std::vector<std::string> Secrets = {};
};

// Receives a status-200 reply body and decodes it.
using BodyDecoder = std::function<Result<void>(std::string_view body)>;

template <JsonRecord T>
BodyDecoder DecodeInto(T& result) {
  return [&result](std::string_view body) { return DecodeJson(body, result); };
}

// Sends `method` to the endpoint's beacon followed directly by `path`, with the header
// "Authorization: token <token>" and then `headers` (canonical names; a later value replaces
// an earlier one of the same name). Fails with a "configFile" RequestError before any traffic
// when the configuration, its beacon or its token is missing, and with a "request"
// RequestError "statusCode: <n>" for any status but 200.
Result<void> doRequest(HttpClient& client, const std::optional<Endpoint>& endpoint,
                       std::string_view method, std::string_view path, const Headers& headers,
                       std::optional<std::string_view> body, const BodyDecoder& decode);

// The same with a body read from `body` while it is sent (a multipart form with a file part
// streamed from disk); its size goes out as Content-Length. A read error of the body ends the
// request with that error.
Result<void> doRequest(HttpClient& client, const std::optional<Endpoint>& endpoint,
                       std::string_view method, std::string_view path, const Headers& headers,
                       BodySource& body, const BodyDecoder& decode);

// doRequest with the body encoded as JSON (compact, keys in record order) and the header
// "Content-Type: application/json; charset=utf-8", also without a body. A body that cannot be
// encoded (text that is not UTF-8) is the "request" RequestError "request body is invalid".
Result<void> Request(HttpClient& client, const std::optional<Endpoint>& endpoint,
                     std::string_view method, std::string_view path,
                     const std::optional<Json>& body, const BodyDecoder& decode);

// The file part of a multipart upload: sent under Name, read from Path while it goes.
struct FilePart {
  std::string Name;
  std::string Path;
};

// POSTs `file` (read from its Path while it is sent, under its Name) as the form part "file"
// followed by one form field per entry of `fields`. The file is never held in memory whole. A
// file that cannot be opened fails before any traffic.
// `on_progress`, when set, hears the bytes of the body handed to the connection so far and
// the body's size, as the upload goes.
using ProgressFunc = std::function<void(int64_t sent, int64_t total)>;
Result<void> UploadRequest(HttpClient& client, const std::optional<Endpoint>& endpoint,
                           std::string_view path, const FilePart& file,
                           const std::map<std::string, std::string>& fields,
                           const BodyDecoder& decode, const ProgressFunc& on_progress = {});

}  // namespace quelora::net
