#pragma once
// Records and operations of `release new`, `release list` and `release delete`.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "net/request.hpp"
#include "service/context.hpp"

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

// The calls are safe to repeat (a second `new` finds the release there, which counts as done):
// each is tried as service::RetryIdempotent says.

// Send the create/delete request and print the outcome line: success on `out`, a refusal
// on `err` (for any code but 200 and 1001 followed by the service's msg, when it has one).
// Gives whether the release is now as asked (200, or 1001: already there / not there). A
// request that fails is returned (with the hint of service::WithAuthHint) and nothing is
// printed.
Result<bool> doNew(const service::Context& context, const ReleaseOption& option,
                   net::ResponseData& reply, std::ostream& out, std::ostream& err);
Result<bool> doDelete(const service::Context& context, const ReleaseOption& option,
                      net::ResponseData& reply, std::ostream& out, std::ostream& err);

// Fetches the releases of the application into `reply` (a failed request with the hint of
// service::WithAuthHint).
Result<void> DoList(const service::Context& context, std::string_view product_type,
                    std::string_view app_token, ReleaseResponseData& reply);
// Why the list reply is no list: "the service refused the release list, code: <code>" and,
// when it has one, ", msg: <msg>" (shown as `stream` may show it); nothing for code 200.
std::optional<std::string> ListRefusal(const ReleaseResponseData& reply, std::ostream& stream);

// The outcome lines of a create or delete request; each holds one %s for the release name.
struct OutcomeLines {
  const char* done;     // code 200, on `out`
  const char* refused;  // code 1001, on `err`
  const char* failed;   // any other code, on `err`
};

// Sends `option` to `path` and prints the outcome line for the reply's code. A request that
// fails is returned and nothing is printed; `what` names the call in the log of its retries.
// Shared by doNew and doDelete.
Result<bool> SendReleaseRequest(const service::Context& context, const char* path, const char* what,
                                const OutcomeLines& lines, const ReleaseOption& option,
                                net::ResponseData& reply, std::ostream& out, std::ostream& err);

// Pre-run check of `new` and `delete`: the first argument is the release name.
Result<void> RequireReleaseName(const std::vector<std::string>& args);

// "No releases found." or the table of names and creation times, in reply order.
void printReleaseTable(const ReleaseResponseData& reply, std::ostream& out);

// The releases as a JSON list of {"name", "ctime"}, in reply order ("[]" for none).
std::string ReleasesJson(const ReleaseResponseData& reply);

}  // namespace quelora::release
