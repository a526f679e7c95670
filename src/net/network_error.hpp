#pragma once
// Transport failures named after the layer that failed: the name, the connection, the
// certificate, the proxy. Each carries a short reason (for a table cell) and a hint (what the
// user can do), and travels as the payload of the quelora::Error that HttpClient::Send
// returns, so callers can decide whether trying again can help.

#include <string>

#include "base/error.hpp"

namespace quelora::net {

enum class NetworkFailure {
  Resolve,         // the service's host name does not resolve
  Refused,         // nothing accepts connections at the service's address
  ConnectTimeout,  // no connection within the connect time limit
  Untrusted,       // the certificate is signed by no trusted authority
  Expired,         // the certificate has expired (or is not valid yet)
  WrongHost,       // the certificate names another host
  TrustStore,      // the certificate authorities to trust could not be read
  Tls,             // any other TLS failure
  ProxyResolve,    // the proxy's host name does not resolve
  ProxyRefused,    // the proxy refused the connection, the tunnel or the request
  ProxyAddress,    // the proxy address is not usable
  Reset,           // the connection ended before the reply was complete
  Timeout,         // the reply did not come in time
  Other,
};

struct NetworkError {
  NetworkFailure Kind = NetworkFailure::Other;
  std::string Reason;   // "connection refused by 127.0.0.1:9"
  std::string Hint;     // "check the beacon address and that the service is running"; may be empty
  int ProxyStatus = 0;  // the status of a proxy that refused (407, ...), else 0

  // The reason and the hint, joined by "; ".
  std::string Text() const;
};

// Where the user sets what the transport uses, named in the hints of its failures ("check
// <proxy>"): the layer that knows the program's flags and variables fills it in.
struct SettingNames {
  std::string proxy = "the proxy variables";
  std::string ca_file = "SSL_CERT_FILE";                       // a bundle trusted besides the rest
  std::string trust_store = "SSL_CERT_FILE and SSL_CERT_DIR";  // every place of authorities
};

// What libcurl reported about a failed transfer, with the addresses already masked.
struct TransferFacts {
  int curl_code = 0;
  std::string curl_text;         // libcurl's error text
  long verify_result = 0;        // OpenSSL's verdict on the service's certificate
  long proxy_verify_result = 0;  // ... and on an https:// proxy's
  long proxy_status = 0;         // reply status to CONNECT, 0 when none was sent
  bool connected = false;        // a connection (to the service or the proxy) was made
  std::string host;              // the service's host and port, "127.0.0.1:8080"
  std::string proxy;             // the proxy address in use (password masked), or ""
  long connect_timeout_ms = 0;
};

// The failure the facts describe, in words; hints name the settings as `names` does.
NetworkError DescribeTransferFailure(const TransferFacts& facts, const SettingNames& names);

// A proxy that answered `status` to a request sent through it (an http:// request, no tunnel).
NetworkError ProxyRefusal(const std::string& proxy, long status);

// The NetworkError somewhere in `error`'s chain, or null.
const NetworkError* NetworkErrorOf(const quelora::Error& error);

// Failures that no number of attempts will mend: a name that does not resolve, a certificate
// that is not trusted, has expired or names another host, an unusable proxy address, a proxy
// that asks for credentials.
bool IsLasting(const NetworkError& error);

}  // namespace quelora::net
