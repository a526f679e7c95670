#pragma once
// Records and operations of `release new`, `release list` and `release delete`.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "net/request.hpp"
#include "util/clock.hpp"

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

// How the release calls wait between attempts: they are safe to repeat (a second `new` finds
// the release there, which counts as done), so a refused or reset connection and a 502, 503
// or 504 reply get up to kReleaseCallAttempts attempts, with the release upload's pauses (or
// what a 503's Retry-After asks).
struct CallWaits {
  util::SleepFunc sleep = util::SleepFor;
  util::ClockFunc now = util::SystemNow;
};
inline constexpr int kReleaseCallAttempts = 3;

// Send the create/delete request and print the outcome line: success on `out`, a refusal
// on `err` (for any code but 200 and 1001 followed by the service's msg, when it has one).
// Gives whether the release is now as asked (200, or 1001: already there / not there). A
// request that fails is returned (with the hint of WithAuthHint) and nothing is printed.
Result<bool> doNew(const std::optional<net::Endpoint>& endpoint, const ReleaseOption& option,
                   net::ResponseData& reply, std::ostream& out, std::ostream& err,
                   const CallWaits& waits = {});
Result<bool> doDelete(const std::optional<net::Endpoint>& endpoint, const ReleaseOption& option,
                      net::ResponseData& reply, std::ostream& out, std::ostream& err,
                      const CallWaits& waits = {});

// Fetches the releases of the application into `reply` (a failed request with the hint of
// WithAuthHint).
Result<void> DoList(const std::optional<net::Endpoint>& endpoint, std::string_view product_type,
                    std::string_view app_token, ReleaseResponseData& reply,
                    const CallWaits& waits = {});
// Why the list reply is no list: "the service refused the release list, code: <code>" and,
// when it has one, ", msg: <msg>" (shown as `stream` may show it); nothing for code 200.
std::optional<std::string> ListRefusal(const ReleaseResponseData& reply, std::ostream& stream);

// `error` with the hint for a refused token (HTTP 401 or 403) appended; unchanged otherwise.
Error WithAuthHint(Error error);

// The outcome lines of a create or delete request; each holds one %s for the release name.
struct OutcomeLines {
  const char* done;     // code 200, on `out`
  const char* refused;  // code 1001, on `err`
  const char* failed;   // any other code, on `err`
};

// Sends `option` to `path` and prints the outcome line for the reply's code. A request that
// fails is returned and nothing is printed; `what` names the call in the log of its retries.
// Shared by doNew and doDelete.
Result<bool> SendReleaseRequest(const std::optional<net::Endpoint>& endpoint, const char* path,
                                const char* what, const OutcomeLines& lines,
                                const ReleaseOption& option, net::ResponseData& reply,
                                std::ostream& out, std::ostream& err, const CallWaits& waits = {});

// Pre-run check of `new` and `delete`: the first argument is the release name.
Result<void> RequireReleaseName(const std::vector<std::string>& args);

// "No releases found." or the table of names and creation times, in reply order.
void printReleaseTable(const ReleaseResponseData& reply, std::ostream& out);

// The releases as a JSON list of {"name", "ctime"}, in reply order ("[]" for none).
std::string ReleasesJson(const ReleaseResponseData& reply);

// The option for `name` with the product type and app token of `config` (empty without one).
ReleaseOption OptionFor(const std::string& name, const std::optional<config::Config>& config);

}  // namespace quelora::release
