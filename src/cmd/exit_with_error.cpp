#include "cmd/exit_with_error.hpp"

#include <cstdio>
#include <cstdlib>

namespace quelora::cmd {

void ExitWithError(const Error& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", error.message().c_str());
  std::exit(1);
}

}  // namespace quelora::cmd
