#include "service/endpoints.hpp"

#include "net/url_escape.hpp"

namespace quelora::service {

std::string ReleaseListPath(std::string_view product_type, std::string_view app_token) {
  return "/source-map-api/release/cli/list?productType=" + net::QueryEscape(product_type) +
         "&appToken=" + net::QueryEscape(app_token);
}

std::string BundlePath(std::string_view app_token) {
  return "/app-api/symbol/appkey/" + net::PathEscape(app_token);
}

}  // namespace quelora::service
