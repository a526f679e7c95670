#include "cmd/runtime.hpp"

#include <iostream>

namespace quelora::cmd {

Runtime& CurrentRuntime() {
  static Runtime value = [] {
    Runtime r;
    r.out = &std::cout;
    r.err = &std::cerr;
    return r;
  }();
  return value;
}

}  // namespace quelora::cmd
