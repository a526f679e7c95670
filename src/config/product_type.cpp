#include "config/product_type.hpp"

namespace quelora::config {

std::string GetProductTypeByPlatform(const std::string& platform) {
  return platform == "harmonyosnext" ? "app" : "";
}

bool IsValidProductType(const std::string& product_type) {
  return product_type == "mp" || product_type == "app" || product_type == "web";
}

Result<void> SettleProductType(std::string& product_type, const std::string& platform) {
  if (product_type.empty()) product_type = GetProductTypeByPlatform(platform);
  if (!IsValidProductType(product_type)) {
    return Fail("productType: " + product_type + " is not supported");
  }
  return {};
}

}  // namespace quelora::config
