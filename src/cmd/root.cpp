// Placeholder until the command tree lands.
#include "cmd/root.hpp"

#include <cstdio>

namespace quelora::cmd {
int Execute(int, char**) {
  std::fputs("Error: not available yet\n", stderr);
  return 1;
}
}  // namespace quelora::cmd
