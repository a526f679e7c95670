// quelora-cli-testing: quelora-cli for the end-to-end tests, with two settings the shipped
// program does not have, read from the environment only here:
//
//   QUELORA_TEST_WAIT_LOG=<file>         release upload and upload do not sleep between
//                                        attempts; each wait's seconds are appended to <file>,
//                                        one per line
//   QUELORA_TEST_REQUEST_TIMEOUT_MS=<n>  their requests time out after n ms instead of 60 s
//                                        (for a service that never answers)
//   QUELORA_TEST_STALL_TIMEOUT_MS=<n>    their requests end after n ms without progress
//                                        instead of 60 s
//
// The program itself (build/quelora-cli) reads none of these variables.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "cmd/root.hpp"
#include "net/http_client.hpp"
#include "platform/environment.hpp"
#include "service/context.hpp"

int main(int argc, char** argv) {
  using namespace quelora;
  service::Context injected;
  const char* timeout = std::getenv("QUELORA_TEST_REQUEST_TIMEOUT_MS");
  const char* stall = std::getenv("QUELORA_TEST_STALL_TIMEOUT_MS");
  if ((timeout != nullptr && *timeout) || (stall != nullptr && *stall)) {
    net::ClientOptions options;
    options.transport = net::TransportSettings::FromEnvironment(platform::GetEnv);
    if (timeout != nullptr && *timeout)
      options.timeout = std::chrono::milliseconds(std::atoll(timeout));
    if (stall != nullptr && *stall)
      options.stall_timeout = std::chrono::milliseconds(std::atoll(stall));
    // Kept until exit, as a run's own client is.
    injected.Client = new net::HttpClient(options);
  }
  if (const char* log = std::getenv("QUELORA_TEST_WAIT_LOG"); log != nullptr && *log) {
    injected.Sleep = [path = std::string(log)](std::chrono::seconds s) {
      static std::mutex mu;
      std::lock_guard lock(mu);
      std::ofstream(path, std::ios::app) << s.count() << "\n";
    };
  }
  return cmd::Execute(argc, argv, injected);
}
