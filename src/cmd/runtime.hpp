#pragma once
// The one injection point of the program: the client, the sleep and the clock that every
// command hands to its subsystem, and the streams it prints to. The program never changes them
// (the shared client, real sleeps, the system clock, standard output and error); the
// end-to-end test build does, so that its tests need not wait out the pauses or the 60-second
// time limit (tests/e2e/testing_main.cpp).

#include <ostream>

#include "net/http_client.hpp"
#include "util/clock.hpp"

namespace quelora::cmd {

struct Runtime {
  net::HttpClient* client = nullptr;  // null: the process-wide client
  util::SleepFunc sleep = util::SleepFor;
  util::ClockFunc now = util::SystemNow;
  std::ostream* out = nullptr;  // set to standard output
  std::ostream* err = nullptr;  // set to standard error
};
Runtime& CurrentRuntime();

}  // namespace quelora::cmd
