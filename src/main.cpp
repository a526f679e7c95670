#include "cmd/root.hpp"
#include "platform/console.hpp"

int main(int argc, char** argv) {
  const quelora::platform::ConsoleScope console;
  quelora::platform::ProgramArguments args(argc, argv);
  return quelora::cmd::Execute(args.Count(), args.Values());
}
