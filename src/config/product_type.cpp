#include "config/product_type.hpp"

namespace quelora::config {

std::string GetProductTypeByPlatform(const std::string& platform) {
  return platform == "harmonyosnext" ? "app" : "";
}

bool IsValidProductType(const std::string& product_type) {
  return product_type == "mp" || product_type == "app" || product_type == "web";
}

}  // namespace quelora::config
