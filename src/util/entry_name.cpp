#include "util/entry_name.hpp"

#include "util/path.hpp"

namespace quelora::util {

std::string EntryName::PathBelow(std::string_view dir) const {
  std::string relative = name_;
  for (char& c : relative) {
    if (c == '/') c = PathSeparator();
  }
  return JoinPath(dir, relative);
}

}  // namespace quelora::util
