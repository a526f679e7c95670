#include "platform/console.hpp"

namespace quelora::platform {

ProgramArguments::ProgramArguments(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i]);
  for (std::string& a : args_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

ConsoleScope::ConsoleScope() = default;
ConsoleScope::~ConsoleScope() = default;

ConsoleFacts CurrentConsoleFacts() { return {}; }

}  // namespace quelora::platform
