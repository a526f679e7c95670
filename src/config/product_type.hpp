#pragma once
// Product types the service knows, and the one each upload platform implies.

#include <string>

#include "base/error.hpp"

namespace quelora::config {

// "app" for "harmonyosnext"; empty for any other platform.
std::string GetProductTypeByPlatform(const std::string& platform);
// True for exactly "mp", "app" and "web".
bool IsValidProductType(const std::string& product_type);
// The product type of an upload for `platform`: an empty `product_type` (no --product-type)
// becomes the platform's; an unknown one is the error "productType: <type> is not supported".
Result<void> SettleProductType(std::string& product_type, const std::string& platform);

}  // namespace quelora::config
