#include "net/ca_locations.hpp"

namespace quelora::net {

Result<CaLocation> FindCaLocation(const platform::EnvLookup& env, const PathTest& is_file,
                                  const PathTest& is_dir) {
  auto set = [&](const char* name) { return env(name).value_or(""); };
  CaLocation found{set("SSL_CERT_FILE"), set("SSL_CERT_DIR")};
  if (!found.file.empty() || !found.dir.empty()) return found;
  for (std::string_view file : kCaFiles) {
    if (is_file(std::string(file))) return CaLocation{std::string(file), ""};
  }
  for (std::string_view dir : kCaDirs) {
    if (is_dir(std::string(dir))) return CaLocation{"", std::string(dir)};
  }
  return Fail(
      "no certificate authorities found where the system keeps them; name a PEM file with "
      "SSL_CERT_FILE or a hashed folder with SSL_CERT_DIR");
}

}  // namespace quelora::net
