#include "cmd/release/releases.hpp"

#include "api/url_escape.hpp"
#include "config/config.hpp"
#include "util/table.hpp"

namespace quelora::cmd::release {

std::string ListPath(std::string_view product_type, std::string_view app_token) {
  return "/source-map-api/release/cli/list?productType=" + api::QueryEscape(product_type) +
         "&appToken=" + api::QueryEscape(app_token);
}

void printReleaseTable(const ReleaseResponseData& reply, std::FILE* out) {
  if (reply.Data.empty()) {
    std::fputs("No releases found.\n", out);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(reply.Data.size());
  for (const Release& r : reply.Data) rows.push_back({r.Name, r.Ctime});
  std::fputs(util::RenderTable({"Release", "Create time"}, rows).c_str(), out);
}

Result<void> sendReleaseRequest(const char* path, const OutcomeLines& lines,
                                const ReleaseOption& option, api::ResponseData& reply,
                                std::FILE* out, std::FILE* err) {
  if (auto r = api::Request(ConfiguredEndpoint(), "POST", path, api::EncodeJson(option), reply);
      !r) {
    return r;
  }
  const char* name = option.ReleaseName.c_str();
  if (reply.Code == kCodeDone) {
    std::fprintf(out, lines.done, name);
  } else if (reply.Code == kCodeExistsOrMissing) {
    std::fprintf(err, lines.refused, name);
  } else {
    std::fprintf(err, lines.failed, name);
  }
  return {};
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

}  // namespace quelora::cmd::release
