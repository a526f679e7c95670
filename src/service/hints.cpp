#include "service/hints.hpp"

#include "net/request_error.hpp"

namespace quelora::service {
namespace {

std::string orNowhere(const std::string& source) { return source.empty() ? "nowhere" : source; }

}  // namespace

std::optional<std::string> AuthRefusalHint(int http_status, const CredentialSources& sources) {
  if (http_status != 401 && http_status != 403) return std::nullopt;
  return "the service refused the access token or the app token (HTTP " +
         std::to_string(http_status) + "): the access token comes from " +
         orNowhere(sources.Token) + ", the app token from " + orNowhere(sources.AppToken);
}

Error WithAuthHint(Error error, const CredentialSources& sources) {
  auto hint = AuthRefusalHint(net::HttpStatusOf(error), sources);
  if (!hint) return error;
  std::string text = error.message() + "; " + *hint;
  return Error::Wrap(std::move(text), std::move(error));
}

}  // namespace quelora::service
