// Sends one bundle to the service exactly as the upload conductor does (the same request and
// form fields, through the service room with one client) and prints the service's status.
// Usage: bundle_upload <beacon> <token> <app-token> <bundle-path>
#include <cstdio>
#include <filesystem>

#include "net/http_client.hpp"
#include "platform/environment.hpp"
#include "service/calls.hpp"
#include "service/endpoints.hpp"

int main(int argc, char** argv) {
  using namespace quelora;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <beacon> <token> <app-token> <bundle>\n", argv[0]);
    return 2;
  }
  net::ClientOptions options;
  options.transport = net::TransportSettings::FromEnvironment(platform::GetEnv);
  net::HttpClient client(options);
  service::Context context;
  context.Endpoint = net::Endpoint{argv[1], argv[2]};
  context.Client = &client;
  net::FilePart file;
  file.Path = argv[4];
  file.Name = std::filesystem::path(file.Path).filename().string();
  service::ResponseBody body;
  auto sent = service::Upload(context, service::BundlePath(argv[3]), file,
                              {{"buildVersion", "bench"}, {"shortVersion", "1.0.0"}},
                              net::DecodeInto(body));
  if (!sent) {
    std::fprintf(stderr, "upload failed: %s\n", sent.error().message().c_str());
    return 1;
  }
  std::printf("status: %s\n", body.Status.c_str());
  return body.Status == service::kBundleAccepted ? 0 : 1;
}
