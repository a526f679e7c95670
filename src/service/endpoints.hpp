#pragma once
// The service's endpoints, its reply records and codes: what the requests of `release` and
// `upload` are sent to and what comes back.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "net/json_record.hpp"

namespace quelora::service {

inline constexpr const char* kReleaseNewPath = "/source-map-api/release/cli/new";
inline constexpr const char* kReleaseDeletePath = "/source-map-api/release/cli/delete";
inline constexpr const char* kReleaseUploadPath = "/source-map-api/release/cli/upload";
// Path of the list request, with both values percent-encoded as query values.
std::string ReleaseListPath(std::string_view product_type, std::string_view app_token);
// The bundle upload path of the application whose token is `app_token`.
std::string BundlePath(std::string_view app_token);

// Reply codes of the release endpoints.
inline constexpr int64_t kCodeDone = 200;
// new: the release already exists; delete: there is no such release.
inline constexpr int64_t kCodeExistsOrMissing = 1001;
// Reply codes of the release-file endpoint.
inline constexpr int64_t kCodeUploaded = 200;
inline constexpr int64_t kCodeFileExisted = 1003;
inline constexpr int64_t kCodeFileServerError = 1005;

// The reply to a bundle upload.
struct ResponseBody {
  std::string Status;
  std::string Message;

  static constexpr std::string_view kJsonName = "ResponseBody";
  static constexpr auto JsonFields() {
    return std::tuple{net::JsonField{"status", &ResponseBody::Status},
                      net::JsonField{"message", &ResponseBody::Message}};
  }
};
// The bundle upload's own verdict: accepted only when Status says so.
inline constexpr std::string_view kBundleAccepted = "SUCCESS";

}  // namespace quelora::service
