#include "release/releases.hpp"

#include "net/url_escape.hpp"
#include "config/config.hpp"
#include "platform/terminal.hpp"
#include "util/json_out.hpp"
#include "util/table.hpp"

namespace quelora::release {

std::string ListPath(std::string_view product_type, std::string_view app_token) {
  return "/source-map-api/release/cli/list?productType=" + net::QueryEscape(product_type) +
         "&appToken=" + net::QueryEscape(app_token);
}

std::string ShownText(const std::string& text, std::FILE* stream) {
  // On a terminal, control characters from outside text could retitle it or repaint lines;
  // a file or a pipe gets the bytes as they are.
  return platform::IsTerminal(stream) ? util::EscapeControlChars(text) : text;
}

void printReleaseTable(const ReleaseResponseData& reply, std::FILE* out) {
  if (reply.Data.empty()) {
    std::fputs("No releases found.\n", out);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(reply.Data.size());
  for (const Release& r : reply.Data)
    rows.push_back({ShownText(r.Name, out), ShownText(r.Ctime, out)});
  std::fputs(util::RenderTable({"Release", "Create time"}, rows).c_str(), out);
}

Result<void> sendReleaseRequest(const std::optional<net::Endpoint>& endpoint, const char* path,
                                const OutcomeLines& lines,
                                const ReleaseOption& option, net::ResponseData& reply,
                                std::FILE* out, std::FILE* err) {
  if (auto r = net::Request(endpoint, "POST", path, net::EncodeJson(option), reply);
      !r) {
    return r;
  }
  if (reply.Code == kCodeDone) {
    std::fprintf(out, lines.done, ShownText(option.ReleaseName, out).c_str());
  } else if (reply.Code == kCodeExistsOrMissing) {
    std::fprintf(err, lines.refused, ShownText(option.ReleaseName, err).c_str());
  } else {
    std::fprintf(err, lines.failed, ShownText(option.ReleaseName, err).c_str());
  }
  return {};
}

Result<void> doNew(const std::optional<net::Endpoint>& endpoint, const ReleaseOption& option,
                   net::ResponseData& reply, std::FILE* out, std::FILE* err) {
  static constexpr OutcomeLines kLines{"Release %s created successfully.\n",
                                       "Release %s already created.\n",
                                       "Release %s created failed.\n"};
  return sendReleaseRequest(endpoint, "/source-map-api/release/cli/new", kLines, option, reply,
                            out, err);
}

Result<void> doDelete(const std::optional<net::Endpoint>& endpoint, const ReleaseOption& option,
                      net::ResponseData& reply, std::FILE* out, std::FILE* err) {
  static constexpr OutcomeLines kLines{"Release %s delete successfully.\n",
                                       "Release %s not exist.\n", "Release %s delete failed.\n"};
  return sendReleaseRequest(endpoint, "/source-map-api/release/cli/delete", kLines, option, reply,
                            out, err);
}

Result<void> doList(const std::optional<net::Endpoint>& endpoint, std::string_view product_type,
                    std::string_view app_token, ReleaseResponseData& reply) {
  return net::Request(endpoint, "GET", ListPath(product_type, app_token), std::nullopt, reply);
}

Result<void> requireReleaseName(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("release name must be set");
  return {};
}

ReleaseOption OptionFor(const std::string& name) {
  ReleaseOption option{name, "", ""};
  if (config::GlobalConfig) {
    option.ProductType = config::GlobalConfig->Base.ProductType;
    option.AppToken = config::GlobalConfig->Base.AppToken;
  }
  return option;
}

std::string releasesJson(const ReleaseResponseData& reply) {
  std::vector<util::JsonObject> list;
  list.reserve(reply.Data.size());
  for (const Release& r : reply.Data) list.push_back({{"name", r.Name}, {"ctime", r.Ctime}});
  return util::JsonList(list);
}

}  // namespace quelora::release
