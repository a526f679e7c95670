#pragma once
// Records and operations of `release new`, `release list` and `release delete`.

#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <optional>

#include "base/error.hpp"
#include "net/request.hpp"

namespace quelora::release {

// Body of the create and delete requests.
struct ReleaseOption {
  std::string ReleaseName;
  std::string ProductType;
  std::string AppToken;

  static constexpr std::string_view kJsonName = "ReleaseOption";
  static constexpr auto JsonFields() {
    return std::tuple{net::JsonField{"releaseName", &ReleaseOption::ReleaseName},
                      net::JsonField{"productType", &ReleaseOption::ProductType},
                      net::JsonField{"appToken", &ReleaseOption::AppToken}};
  }
};

// One release of the list reply.
struct Release {
  std::string Name;
  std::string Ctime;  // creation time as the service writes it

  static constexpr std::string_view kJsonName = "Release";
  static constexpr auto JsonFields() {
    return std::tuple{net::JsonField{"name", &Release::Name},
                      net::JsonField{"ctime", &Release::Ctime}};
  }
};

// The list reply: the releases beside the usual code and msg.
struct ReleaseResponseData : net::ResponseData {
  std::vector<Release> Data;

  static constexpr std::string_view kJsonName = "ReleaseResponseData";
  static constexpr auto JsonFields() {
    return std::tuple{net::JsonField{"code", &ReleaseResponseData::Code},
                      net::JsonField{"msg", &ReleaseResponseData::Msg},
                      net::JsonField{"data", &ReleaseResponseData::Data}};
  }
};

// Reply codes of the release endpoints.
inline constexpr int64_t kCodeDone = 200;
inline constexpr int64_t kCodeExistsOrMissing =
    1001;  // new: already exists; delete: no such release

// Path of the list request, with both values percent-encoded as query values.
std::string ListPath(std::string_view product_type, std::string_view app_token);

// Send the create/delete request and print the outcome line: success on `out`, a refusal
// on `err`. A request that fails is returned and nothing is printed.
Result<void> doNew(const std::optional<net::Endpoint>& endpoint, const ReleaseOption& option,
                   net::ResponseData& reply, std::FILE* out = stdout, std::FILE* err = stderr);
Result<void> doDelete(const std::optional<net::Endpoint>& endpoint, const ReleaseOption& option,
                      net::ResponseData& reply, std::FILE* out = stdout, std::FILE* err = stderr);

// Fetches the releases of the application into `reply`.
Result<void> doList(const std::optional<net::Endpoint>& endpoint, std::string_view product_type,
                    std::string_view app_token, ReleaseResponseData& reply);

// The outcome lines of a create or delete request; each holds one %s for the release name.
struct OutcomeLines {
  const char* done;     // code 200, on `out`
  const char* refused;  // code 1001, on `err`
  const char* failed;   // any other code, on `err`
};

// Sends `option` to `path` and prints the outcome line for the reply's code. A request that
// fails is returned and nothing is printed. Shared by doNew and doDelete.
Result<void> sendReleaseRequest(const std::optional<net::Endpoint>& endpoint, const char* path,
                                const OutcomeLines& lines,
                                const ReleaseOption& option, net::ResponseData& reply,
                                std::FILE* out, std::FILE* err);

// Pre-run check of `new` and `delete`: the first argument is the release name.
Result<void> requireReleaseName(const std::vector<std::string>& args);

// "No releases found." or the table of names and creation times, in reply order.
void printReleaseTable(const ReleaseResponseData& reply, std::FILE* out = stdout);

// The releases as a JSON list of {"name", "ctime"}, in reply order ("[]" for none).
std::string releasesJson(const ReleaseResponseData& reply);

// `text` as it may be shown on `stream`: control characters escaped visibly when the
// stream is a terminal, unchanged otherwise.
std::string ShownText(const std::string& text, std::FILE* stream);

// The option for `name` with the product type and app token of the loaded configuration.
ReleaseOption OptionFor(const std::string& name);

}  // namespace quelora::release
