#pragma once
// A name inside a ZIP archive. Its elements are separated by "/" whatever the system, so it is
// no path: the type keeps the two apart, and PathBelow is the one way from one to the other.

#include <compare>
#include <string>
#include <string_view>
#include <utility>

namespace quelora::util {

class EntryName {
 public:
  EntryName() = default;
  explicit EntryName(std::string name) : name_(std::move(name)) {}

  // The entry `child` in the folder entry `folder`: "<folder>/<child>".
  static EntryName In(std::string_view folder, std::string_view child) {
    std::string name(folder);
    name += '/';
    name.append(child);
    return EntryName(std::move(name));
  }

  const std::string& str() const { return name_; }
  bool empty() const { return name_.empty(); }

  // The path of the file this entry names below the folder `dir`, with the system's separators.
  std::string PathBelow(std::string_view dir) const;

  auto operator<=>(const EntryName&) const = default;
  bool operator==(const EntryName&) const = default;

 private:
  std::string name_;
};

}  // namespace quelora::util
