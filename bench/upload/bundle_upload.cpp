// Sends one bundle to the service exactly as the upload pipeline does (same request, same
// form fields, the shared client) and prints the service's status.
// Usage: bundle_upload <beacon> <token> <app-token> <bundle-path>
#include <cstdio>
#include <filesystem>

#include "bundle/pipeline.hpp"
#include "net/request.hpp"

int main(int argc, char** argv) {
  using namespace quelora;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <beacon> <token> <app-token> <bundle>\n", argv[0]);
    return 2;
  }
  net::FilePart file;
  file.Path = argv[4];
  file.Name = std::filesystem::path(file.Path).filename().string();
  bundle::ResponseBody body;
  auto sent = net::UploadRequest(net::Endpoint{argv[1], argv[2]}, bundle::BundlePath(argv[3]), file,
                                 {{"buildVersion", "bench"}, {"shortVersion", "1.0.0"}}, body);
  if (!sent) {
    std::fprintf(stderr, "upload failed: %s\n", sent.error().message().c_str());
    return 1;
  }
  std::printf("status: %s\n", body.Status.c_str());
  return body.Status == "SUCCESS" ? 0 : 1;
}
