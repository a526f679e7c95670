#pragma once

#include "service/context.hpp"

namespace quelora::cmd {

// Builds the command tree, runs it with the process's arguments and gives the exit status.
// `injected` replaces the run's client, sleep and clock (the end-to-end test build); by
// default the run makes its own client and really waits.
int Execute(int argc, char** argv, const service::Context& injected = {});

}  // namespace quelora::cmd
