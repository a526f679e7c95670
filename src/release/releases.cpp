#include "release/releases.hpp"

#include <cstdio>
#include <iostream>

#include "config/config.hpp"
#include "config/environment.hpp"
#include "logger/logger.hpp"
#include "net/network_error.hpp"
#include "net/url_escape.hpp"
#include "release/send.hpp"
#include "util/json_out.hpp"
#include "util/retry.hpp"
#include "util/shown_text.hpp"
#include "util/table.hpp"

namespace quelora::release {

std::string ListPath(std::string_view product_type, std::string_view app_token) {
  return "/source-map-api/release/cli/list?productType=" + net::QueryEscape(product_type) +
         "&appToken=" + net::QueryEscape(app_token);
}

namespace {

// `line` with its one "%s" replaced by `name`.
std::string outcomeLine(std::string_view line, const std::string& name) {
  std::string out(line);
  if (const size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, name);
  return out;
}

// Runs `call` up to kReleaseCallAttempts times while it fails in a way that may pass; `what`
// names the call in the log ("creating the release").
template <class Call>
Result<void> withRetries(Call&& call, const char* what, const CallWaits& waits) {
  util::RetryOption retry;
  retry.Name = what;
  retry.Retries = kReleaseCallAttempts - 1;
  retry.Schedule = [](int attempt) { return int64_t{attempt} + 1; };
  auto judge = [&](const Error& error, int attempt) -> util::RetryVerdict {
    const net::NetworkError* e = net::NetworkErrorOf(error);
    const int status = net::HttpStatusOf(error);
    const bool passing = (e != nullptr && (e->Kind == net::NetworkFailure::Refused ||
                                           e->Kind == net::NetworkFailure::Reset)) ||
                         status == 502 || status == 503 || status == 504;
    if (!passing) return {false, std::nullopt};
    util::RetryVerdict verdict = JudgeRequestFailure(error, what, waits.now);
    if (!verdict.PauseSeconds) verdict.PauseSeconds = retry.Schedule(attempt);
    logger::Info(what, " failed (",
                 e != nullptr ? e->Reason : "statusCode: " + std::to_string(status),
                 "), trying again in ", *verdict.PauseSeconds, " s");
    return verdict;
  };
  return util::RunWithRetry([&](int) { return call(); }, retry, nullptr, waits.sleep,
                            util::JudgeFunc<Error>(judge));
}

}  // namespace

void printReleaseTable(const ReleaseResponseData& reply, std::ostream& out) {
  if (reply.Data.empty()) {
    out << "No releases found.\n";
    return;
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(reply.Data.size());
  for (const Release& r : reply.Data)
    rows.push_back({util::ShownText(r.Name, out), util::ShownText(r.Ctime, out)});
  out << util::RenderTable({"Release", "Create time"}, rows);
}

Error WithAuthHint(Error error) {
  auto hint = config::AuthRefusalHint(net::HttpStatusOf(error));
  if (!hint) return error;
  std::string text = error.message() + "; " + *hint;
  return Error::Wrap(std::move(text), std::move(error));
}

Result<bool> SendReleaseRequest(const std::optional<net::Endpoint>& endpoint, const char* path,
                                const char* what, const OutcomeLines& lines,
                                const ReleaseOption& option, net::ResponseData& reply,
                                std::ostream& out, std::ostream& err, const CallWaits& waits) {
  const std::optional<net::Json> body = net::EncodeJson(option);
  if (auto r = withRetries(
          [&] {
            reply = {};
            return net::Request(endpoint, "POST", path, body, reply);
          },
          what, waits);
      !r) {
    return Fail(WithAuthHint(std::move(r.error())));
  }
  if (reply.Code == kCodeDone) {
    out << outcomeLine(lines.done, util::ShownText(option.ReleaseName, out));
    return true;
  }
  if (reply.Code == kCodeExistsOrMissing) {
    err << outcomeLine(lines.refused, util::ShownText(option.ReleaseName, err));
    return true;
  }
  err << outcomeLine(lines.failed, util::ShownText(option.ReleaseName, err));
  if (!reply.Msg.empty()) err << util::ShownText(reply.Msg, err) << "\n";
  return false;
}

std::optional<std::string> ListRefusal(const ReleaseResponseData& reply, std::ostream& stream) {
  if (reply.Code == kCodeDone) return std::nullopt;
  std::string text = "the service refused the release list, code: " + std::to_string(reply.Code);
  if (!reply.Msg.empty()) text += ", msg: " + util::ShownText(reply.Msg, stream);
  return text;
}

Result<bool> doNew(const std::optional<net::Endpoint>& endpoint, const ReleaseOption& option,
                   net::ResponseData& reply, std::ostream& out, std::ostream& err,
                   const CallWaits& waits) {
  static constexpr OutcomeLines kLines{"Release %s created successfully.\n",
                                       "Release %s already created.\n",
                                       "Release %s created failed.\n"};
  return SendReleaseRequest(endpoint, "/source-map-api/release/cli/new", "creating the release",
                            kLines, option, reply, out, err, waits);
}

Result<bool> doDelete(const std::optional<net::Endpoint>& endpoint, const ReleaseOption& option,
                      net::ResponseData& reply, std::ostream& out, std::ostream& err,
                      const CallWaits& waits) {
  static constexpr OutcomeLines kLines{"Release %s delete successfully.\n",
                                       "Release %s not exist.\n", "Release %s delete failed.\n"};
  return SendReleaseRequest(endpoint, "/source-map-api/release/cli/delete", "deleting the release",
                            kLines, option, reply, out, err, waits);
}

Result<void> DoList(const std::optional<net::Endpoint>& endpoint, std::string_view product_type,
                    std::string_view app_token, ReleaseResponseData& reply,
                    const CallWaits& waits) {
  const std::string path = ListPath(product_type, app_token);
  if (auto r = withRetries(
          [&] {
            reply = {};
            return net::Request(endpoint, "GET", path, std::nullopt, reply);
          },
          "listing the releases", waits);
      !r) {
    return Fail(WithAuthHint(std::move(r.error())));
  }
  return {};
}

Result<void> RequireReleaseName(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("release name must be set");
  return {};
}

ReleaseOption OptionFor(const std::string& name, const std::optional<config::Config>& config) {
  ReleaseOption option{name, "", ""};
  if (config) {
    option.ProductType = config->Base.ProductType;
    option.AppToken = config->Base.AppToken;
  }
  return option;
}

std::string ReleasesJson(const ReleaseResponseData& reply) {
  std::vector<util::JsonObject> list;
  list.reserve(reply.Data.size());
  for (const Release& r : reply.Data) list.push_back({{"name", r.Name}, {"ctime", r.Ctime}});
  return util::JsonList(list);
}

}  // namespace quelora::release
