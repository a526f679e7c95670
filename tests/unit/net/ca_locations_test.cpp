#include "net/ca_locations.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quelora::net {
namespace {

// Each case: the variables, the files and folders that exist, and what is chosen.
TEST(FindCaLocation, VariablesOverrideThenFixedOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::set<std::string> files, dirs;
    std::string want_file, want_dir;
  } cases[] = {
      {"Debian: the bundle, not its folder",
       {},
       {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem"},
       {"/etc/ssl/certs"},
       "/etc/ssl/certs/ca-certificates.crt",
       ""},
      {"RHEL",
       {},
       {"/etc/pki/tls/certs/ca-bundle.crt"},
       {},
       "/etc/pki/tls/certs/ca-bundle.crt",
       ""},
      {"RHEL without the compatibility link",
       {},
       {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
       {},
       "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
       ""},
      {"openSUSE",
       {},
       {"/etc/ssl/ca-bundle.pem"},
       {"/etc/ssl/certs"},
       "/etc/ssl/ca-bundle.pem",
       ""},
      {"Alpine with the bundle package only",
       {},
       {"/etc/ssl/cert.pem"},
       {},
       "/etc/ssl/cert.pem",
       ""},
      {"a hashed folder alone", {}, {}, {"/etc/ssl/certs"}, "", "/etc/ssl/certs"},
      {"SSL_CERT_FILE wins over what exists",
       {{"SSL_CERT_FILE", "/mine.pem"}},
       {"/etc/ssl/certs/ca-certificates.crt"},
       {},
       "/mine.pem",
       ""},
      {"SSL_CERT_DIR alone is taken alone",
       {{"SSL_CERT_DIR", "/my/certs"}, {"SSL_CERT_FILE", ""}},
       {"/etc/ssl/certs/ca-certificates.crt"},
       {},
       "",
       "/my/certs"},
      {"both variables", {{"SSL_CERT_FILE", "/f"}, {"SSL_CERT_DIR", "/d"}}, {}, {}, "/f", "/d"},
      {"a folder is no bundle", {}, {}, {"/etc/ssl/cert.pem"}, "", ""},
  };
  for (const auto& c : cases) {
    auto got = FindCaLocation(
        [&](const std::string& name) -> std::optional<std::string> {
          auto it = c.env.find(name);
          if (it == c.env.end()) return std::nullopt;
          return it->second;
        },
        [&](const std::string& p) { return c.files.contains(p); },
        [&](const std::string& p) { return c.dirs.contains(p); });
    if (c.want_file.empty() && c.want_dir.empty()) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().message(),
                "no certificate authorities found where the system keeps them; name a PEM file "
                "with SSL_CERT_FILE or a hashed folder with SSL_CERT_DIR");
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->file, c.want_file) << c.name;
    EXPECT_EQ(got->dir, c.want_dir) << c.name;
  }
}

}  // namespace
}  // namespace quelora::net
