#pragma once
// Product types the service knows, and the one each upload platform implies.

#include <string>

namespace quelora::config {

// "app" for "harmonyosnext"; empty for any other platform.
std::string GetProductTypeByPlatform(const std::string& platform);
// True for exactly "mp", "app" and "web".
bool IsValidProductType(const std::string& product_type);

}  // namespace quelora::config
