#include "net/network_error.hpp"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace quelora::net {
namespace {

std::string seconds(long ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// "localhost" from "localhost:8443", "::1" from "[::1]:8443".
std::string hostOnly(const std::string& host_port) {
  if (!host_port.empty() && host_port[0] == '[') {
    const size_t close = host_port.find(']');
    return host_port.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return host_port.substr(0, host_port.rfind(':'));
}

NetworkError certificateFailure(const std::string& whose, long verdict, const std::string& text,
                                const SettingNames& names) {
  // libcurl checks the name itself and says so; OpenSSL's verdict is then no help.
  if (text.find("target host name") != std::string::npos) verdict = X509_V_ERR_HOSTNAME_MISMATCH;
  switch (verdict) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return {NetworkFailure::Expired, "the certificate of " + whose + " has expired",
              "the service must renew it (check this machine's clock too)"};
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return {NetworkFailure::Expired, "the certificate of " + whose + " is not valid yet",
              "check this machine's clock"};
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return {NetworkFailure::WrongHost, "the certificate of " + whose + " names another host",
              "use the address the certificate was issued for"};
    case X509_V_OK:
      return {NetworkFailure::Tls, "the certificate of " + whose + " was refused (" + text + ")",
              ""};
    default:
      return {NetworkFailure::Untrusted,
              "the certificate of " + whose + " is not trusted (" +
                  X509_verify_cert_error_string(verdict) + ")",
              "add the certificate authority that issued it with " + names.ca_file};
  }
}

}  // namespace

std::string NetworkError::Text() const { return Hint.empty() ? Reason : Reason + "; " + Hint; }

NetworkError ProxyRefusal(const std::string& proxy, long status) {
  NetworkError e{NetworkFailure::ProxyRefused,
                 "the proxy " + proxy + " refused the request (" + std::to_string(status) +
                     (status == 407 ? " Proxy Authentication Required)" : ")"),
                 status == 407 ? "give the proxy's user and password in its address "
                                 "(http://user:password@host:port)"
                               : "check that the proxy lets this machine reach the service",
                 static_cast<int>(status)};
  return e;
}

NetworkError DescribeTransferFailure(const TransferFacts& f, const SettingNames& names) {
  const bool proxied = !f.proxy.empty();
  const std::string check_proxy = "check " + names.proxy;
  if (proxied && f.proxy_status != 0 && f.proxy_status / 100 != 2) {
    return ProxyRefusal(f.proxy, f.proxy_status);
  }
  // libcurl reports a proxy address it cannot parse as a resolve or connect failure.
  if (proxied && f.curl_text.find("nsupported proxy") != std::string::npos) {
    return {NetworkFailure::ProxyAddress, "the proxy address " + f.proxy + " is not usable",
            check_proxy +
                "; characters such as spaces, \"#\" or \"@\" in a user name or password are "
                "written percent-encoded (%20, %23, %40)"};
  }
  switch (f.curl_code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {NetworkFailure::Resolve, "the name \"" + hostOnly(f.host) + "\" does not resolve",
              "check the host name in the beacon address and this machine's DNS settings"};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {NetworkFailure::ProxyResolve,
              "the name of the proxy " + f.proxy + " does not resolve", check_proxy};
    case CURLE_COULDNT_CONNECT:
      if (proxied) {
        return {NetworkFailure::ProxyRefused, "the proxy " + f.proxy + " refused the connection",
                check_proxy};
      }
      return {NetworkFailure::Refused, "connection refused by " + f.host,
              "check the beacon address and that the service is running"};
    case CURLE_OPERATION_TIMEDOUT:
      if (!f.connected) {
        return {NetworkFailure::ConnectTimeout,
                "connecting to " + (proxied ? "the proxy " + f.proxy : f.host) +
                    " timed out after " + seconds(f.connect_timeout_ms),
                "check the address, and any firewall or proxy on the way"};
      }
      return {NetworkFailure::Timeout, "no complete reply in time (" + f.curl_text + ")", ""};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
      if (proxied && f.proxy_verify_result != X509_V_OK) {
        return certificateFailure("the proxy " + f.proxy, f.proxy_verify_result, f.curl_text,
                                  names);
      }
      if (f.curl_code == CURLE_PEER_FAILED_VERIFICATION || f.verify_result != X509_V_OK) {
        return certificateFailure(hostOnly(f.host), f.verify_result, f.curl_text, names);
      }
      return {NetworkFailure::Tls,
              "the TLS handshake with " + f.host + " failed (" + f.curl_text + ")", ""};
    case CURLE_SSL_CACERT_BADFILE:
      return {NetworkFailure::TrustStore,
              "the certificate authorities to trust could not be read (" + f.curl_text + ")",
              "check " + names.trust_store};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return {NetworkFailure::Reset,
              "the connection to " + f.host + " ended before the reply was complete (" +
                  f.curl_text + ")",
              ""};
    default:
      break;
  }
  return {NetworkFailure::Other, f.curl_text, ""};
}

const NetworkError* NetworkErrorOf(const quelora::Error& error) { return error.As<NetworkError>(); }

bool IsLasting(const NetworkError& error) {
  switch (error.Kind) {
    case NetworkFailure::Resolve:
    case NetworkFailure::Untrusted:
    case NetworkFailure::Expired:
    case NetworkFailure::WrongHost:
    case NetworkFailure::TrustStore:
    case NetworkFailure::ProxyAddress:
      return true;
    case NetworkFailure::ProxyRefused:
      return error.ProxyStatus == 407;
    default:
      return false;
  }
}

}  // namespace quelora::net
