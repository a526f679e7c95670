#include "util/walk.hpp"

#include <algorithm>
#include <vector>

#include "platform/interrupt.hpp"
#include "util/path.hpp"

namespace quelora::util {
namespace {

// The walk of `path` and its contents; false when the walk is to end (stopped), the error
// when it failed.
Result<bool> walk(const std::string& path, const platform::FileInfo& info, const WalkFunc& fn) {
  if (!info.IsDir()) {
    auto action = fn(path, &info, nullptr);
    if (!action) return Fail(std::move(action.error()));
    return *action != WalkAction::Stop;
  }
  auto names = platform::ListDir(path);
  if (!names) {
    auto action = fn(path, &info, &names.error());
    if (!action) return Fail(std::move(action.error()));
    return *action != WalkAction::Stop;
  }
  auto action = fn(path, &info, nullptr);
  if (!action) return Fail(std::move(action.error()));
  if (*action != WalkAction::Continue) return *action != WalkAction::Stop;
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    if (platform::Interrupted()) return Fail(platform::InterruptedError());
    const std::string child = JoinPath(path, name);
    auto child_info = platform::LinkStat(child);
    if (!child_info) {
      auto after = fn(child, nullptr, &child_info.error());
      if (!after) return Fail(std::move(after.error()));
      if (*after == WalkAction::Stop) return false;
      continue;
    }
    auto went_on = walk(child, *child_info, fn);
    if (!went_on || !*went_on) return went_on;
  }
  return true;
}

}  // namespace

Result<void> WalkTree(const std::string& root, const WalkFunc& fn) {
  auto info = platform::LinkStat(root);
  if (!info) {
    auto action = fn(root, nullptr, &info.error());
    if (!action) return Fail(std::move(action.error()));
    return {};
  }
  auto walked = walk(root, *info, fn);
  if (!walked) return Fail(std::move(walked.error()));
  return {};
}

Result<std::string> FollowGivenLink(const std::string& path) {
  auto own = platform::LinkStat(path);
  if (!own || !own->IsLink()) return path;
  auto target = platform::Stat(path);
  if (!target) {
    return Fail("link " + path + " -> " + platform::ReadLink(path).value_or("") +
                " leads nowhere: " + target.error().message());
  }
  return target->IsDir() && !path.ends_with('/') ? path + "/" : path;
}

Result<LinkTarget> ReadLinkTarget(const std::string& root, const std::string& link) {
  auto to = platform::Stat(link);
  if (!to) return Fail(std::move(to.error()));
  Result<std::string> real_root = platform::RealPath(root);
  if (!real_root) return Fail(std::move(real_root.error()));
  Result<std::string> real = platform::RealPath(link);
  if (!real) return Fail(std::move(real.error()));
  LinkTarget target{*to, IsWithin(*real_root, *real), std::move(*real)};
  return target;
}

}  // namespace quelora::util
