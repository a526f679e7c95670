#include "release/releases.hpp"

#include <cstdio>
#include <iostream>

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

namespace {

// The standard stream behind `stream`, if it is one.
std::FILE* standardFile(const std::ostream& stream) {
  if (&stream == &std::cout) return stdout;
  if (&stream == &std::cerr || &stream == &std::clog) return stderr;
  return nullptr;
}

// `line` with its one "%s" replaced by `name`.
std::string outcomeLine(std::string_view line, const std::string& name) {
  std::string out(line);
  if (const size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, name);
  return out;
}

}  // namespace

std::string ShownText(const std::string& text, const std::ostream& stream) {
  // On a terminal, control characters from outside text could retitle it or repaint lines;
  // a file or a pipe gets the bytes as they are.
  std::FILE* file = standardFile(stream);
  return file != nullptr && platform::IsTerminal(file) ? util::EscapeControlChars(text) : text;
}

void printReleaseTable(const ReleaseResponseData& reply, std::ostream& out) {
  if (reply.Data.empty()) {
    out << "No releases found.\n";
    return;
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(reply.Data.size());
  for (const Release& r : reply.Data)
    rows.push_back({ShownText(r.Name, out), ShownText(r.Ctime, out)});
  out << util::RenderTable({"Release", "Create time"}, rows);
}

Result<void> sendReleaseRequest(const std::optional<net::Endpoint>& endpoint, const char* path,
                                const OutcomeLines& lines,
                                const ReleaseOption& option, net::ResponseData& reply,
                                std::ostream& out, std::ostream& err) {
  if (auto r = net::Request(endpoint, "POST", path, net::EncodeJson(option), reply);
      !r) {
    return r;
  }
  if (reply.Code == kCodeDone) {
    out << outcomeLine(lines.done, ShownText(option.ReleaseName, out));
  } else if (reply.Code == kCodeExistsOrMissing) {
    err << outcomeLine(lines.refused, ShownText(option.ReleaseName, err));
  } else {
    err << outcomeLine(lines.failed, ShownText(option.ReleaseName, err));
  }
  return {};
}

Result<void> doNew(const std::optional<net::Endpoint>& endpoint, const ReleaseOption& option,
                   net::ResponseData& reply, std::ostream& out, std::ostream& err) {
  static constexpr OutcomeLines kLines{"Release %s created successfully.\n",
                                       "Release %s already created.\n",
                                       "Release %s created failed.\n"};
  return sendReleaseRequest(endpoint, "/source-map-api/release/cli/new", kLines, option, reply,
                            out, err);
}

Result<void> doDelete(const std::optional<net::Endpoint>& endpoint, const ReleaseOption& option,
                      net::ResponseData& reply, std::ostream& out, std::ostream& err) {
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
