#include "release/releases.hpp"

#include <cstdio>
#include <iostream>

#include "service/calls.hpp"
#include "service/endpoints.hpp"
#include "service/hints.hpp"
#include "service/retry.hpp"
#include "util/json_out.hpp"
#include "util/shown_text.hpp"
#include "util/table.hpp"

namespace quelora::release {
namespace {

// `line` with its one "%s" replaced by `name`.
std::string outcomeLine(std::string_view line, const std::string& name) {
  std::string out(line);
  if (const size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, name);
  return out;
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

Result<bool> SendReleaseRequest(const service::Context& context, const char* path, const char* what,
                                const OutcomeLines& lines, const ReleaseOption& option,
                                net::ResponseData& reply, std::ostream& out, std::ostream& err) {
  const std::optional<net::Json> body = net::EncodeJson(option);
  if (auto r = service::RetryIdempotent(
          [&] {
            reply = {};
            return service::Request(context, "POST", path, body, net::DecodeInto(reply));
          },
          what, context);
      !r) {
    return Fail(service::WithAuthHint(std::move(r.error()), context.Sources));
  }
  if (reply.Code == service::kCodeDone) {
    out << outcomeLine(lines.done, util::ShownText(option.ReleaseName, out));
    return true;
  }
  if (reply.Code == service::kCodeExistsOrMissing) {
    err << outcomeLine(lines.refused, util::ShownText(option.ReleaseName, err));
    return true;
  }
  err << outcomeLine(lines.failed, util::ShownText(option.ReleaseName, err));
  if (!reply.Msg.empty()) err << util::ShownText(reply.Msg, err) << "\n";
  return false;
}

std::optional<std::string> ListRefusal(const ReleaseResponseData& reply, std::ostream& stream) {
  if (reply.Code == service::kCodeDone) return std::nullopt;
  std::string text = "the service refused the release list, code: " + std::to_string(reply.Code);
  if (!reply.Msg.empty()) text += ", msg: " + util::ShownText(reply.Msg, stream);
  return text;
}

Result<bool> doNew(const service::Context& context, const ReleaseOption& option,
                   net::ResponseData& reply, std::ostream& out, std::ostream& err) {
  static constexpr OutcomeLines kLines{"Release %s created successfully.\n",
                                       "Release %s already created.\n",
                                       "Release %s created failed.\n"};
  return SendReleaseRequest(context, service::kReleaseNewPath, "creating the release", kLines,
                            option, reply, out, err);
}

Result<bool> doDelete(const service::Context& context, const ReleaseOption& option,
                      net::ResponseData& reply, std::ostream& out, std::ostream& err) {
  static constexpr OutcomeLines kLines{"Release %s delete successfully.\n",
                                       "Release %s not exist.\n", "Release %s delete failed.\n"};
  return SendReleaseRequest(context, service::kReleaseDeletePath, "deleting the release", kLines,
                            option, reply, out, err);
}

Result<void> DoList(const service::Context& context, std::string_view product_type,
                    std::string_view app_token, ReleaseResponseData& reply) {
  const std::string path = service::ReleaseListPath(product_type, app_token);
  if (auto r = service::RetryIdempotent(
          [&] {
            reply = {};
            return service::Request(context, "GET", path, std::nullopt, net::DecodeInto(reply));
          },
          "listing the releases", context);
      !r) {
    return Fail(service::WithAuthHint(std::move(r.error()), context.Sources));
  }
  return {};
}

Result<void> RequireReleaseName(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("release name must be set");
  return {};
}

std::string ReleasesJson(const ReleaseResponseData& reply) {
  std::vector<util::JsonObject> list;
  list.reserve(reply.Data.size());
  for (const Release& r : reply.Data) list.push_back({{"name", r.Name}, {"ctime", r.Ctime}});
  return util::JsonList(list);
}

}  // namespace quelora::release
