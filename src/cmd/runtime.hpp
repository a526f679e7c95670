#pragma once
// The client and the pauses between attempts that the uploading commands (`release upload`,
// `upload`) use. The program never changes them (the shared client, real sleeps); the
// end-to-end test build does, so that its tests need not wait out the pauses or the 60-second
// time limit (tests/e2e/testing_main.cpp).

#include <chrono>
#include <functional>

#include "net/http_client.hpp"

namespace quelora::cmd {

struct Runtime {
  net::HttpClient* client = nullptr;               // null: the process-wide client
  std::function<void(std::chrono::seconds)> wait;  // null: sleep
};
Runtime& runtime();

}  // namespace quelora::cmd
