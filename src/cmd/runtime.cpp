#include "cmd/runtime.hpp"

namespace quelora::cmd {

Runtime& runtime() {
  static Runtime value;
  return value;
}

}  // namespace quelora::cmd
