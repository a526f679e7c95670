#include "util/walk.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/interrupt.hpp"
#include "util/file.hpp"
#include "util/path.hpp"

namespace quelora::util {
namespace {

Result<std::vector<std::string>> readDirNames(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Fail(base::PathError("open", path, errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return Fail(base::PathError("readdirent", path, err));
      break;
    }
    const std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<void> walk(const std::string& path, const struct stat& st, const WalkFunc& fn) {
  if (!S_ISDIR(st.st_mode)) return fn(path, &st, nullptr);
  auto names = readDirNames(path);
  if (!names) {
    return fn(path, &st, &names.error());
  }
  if (auto r = fn(path, &st, nullptr); !r) {
    if (r.error().message() == kSkipDirectory) return {};
    return r;
  }
  for (const std::string& name : *names) {
    if (platform::Interrupted()) return Fail(Error(std::string(kInterrupted)));
    const std::string child = JoinPath(path, name);
    struct stat cst {};
    if (::lstat(child.c_str(), &cst) != 0) {
      const Error err = base::PathError("lstat", child, errno);
      if (auto r = fn(child, nullptr, &err); !r) return r;
      continue;
    }
    if (auto r = walk(child, cst, fn); !r) return r;
  }
  return {};
}

}  // namespace

Result<void> WalkTree(const std::string& root, const WalkFunc& fn) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) {
    const Error err = base::PathError("lstat", root, errno);
    return fn(root, nullptr, &err);
  }
  return walk(root, st, fn);
}

}  // namespace quelora::util
