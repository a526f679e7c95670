#pragma once
// Where the system keeps its certificate authorities. The packaged program is static and
// carries its own TLS library, which knows no distribution's layout: it must be told.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/environment.hpp"

namespace quelora::net {

// PEM bundles, tried in this order.
inline constexpr std::array<std::string_view, 5> kCaFiles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Alpine, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                   // RHEL, Fedora, CentOS, openEuler
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // RHEL 7 and later, the source of the
                                                          // above
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/etc/ssl/cert.pem",                                  // Alpine, Arch
};
// Hashed certificate folders, tried when no bundle exists.
inline constexpr std::array<std::string_view, 1> kCaDirs = {
    "/etc/ssl/certs",  // Debian, Ubuntu, Alpine, openSUSE
};

struct CaLocation {
  std::string file;  // a PEM bundle, or empty
  std::string dir;   // a hashed folder, or empty
};

using PathTest = std::function<bool(const std::string&)>;

// SSL_CERT_FILE and SSL_CERT_DIR (when either is set and not empty) exactly as given; else
// the first bundle of kCaFiles that `is_file` accepts, else the first folder of kCaDirs that
// `is_dir` accepts; else an error naming both variables.
Result<CaLocation> FindCaLocation(const platform::EnvLookup& env, const PathTest& is_file,
                                  const PathTest& is_dir);

}  // namespace quelora::net
