#include "bundle/collect_dir.hpp"

#include "harmony/layout.hpp"
#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "platform/interrupt.hpp"
#include "util/file.hpp"
#include "util/path.hpp"

namespace quelora::bundle {

Result<void> MakeKindDirs(const std::string& dir, const std::vector<std::string>& kinds) {
  for (const std::string& kind : kinds) {
    if (auto made = util::MakeDirAll(util::JoinPath(dir, kind), 0777); !made) return made;
  }
  return {};
}

size_t CopyPlanned(const std::string& dir, const std::vector<harmony::FileCopy>& copies,
                   harmony::CollectProgress* progress, std::vector<std::string>& left_out) {
  size_t copied = 0;
  for (const harmony::FileCopy& c : copies) {
    if (platform::Interrupted()) break;
    auto done = util::CopyFile(c.Source, c.Entry.PathBelow(dir), [](const std::string& dst) {
      logger::Debug("file: ", dst, " already exists, old one will be overwritten");
    });
    if (progress != nullptr) {
      if (c.Kind == harmony::kSourceMapKind) {
        progress->SourceMapDone();
      } else {
        progress->NameCacheDone();
      }
    }
    if (done) {
      ++copied;
    } else {
      logger::Error(c.Failure, c.Source, "error:", done.error());
      left_out.push_back(c.Source);
    }
  }
  return copied;
}

}  // namespace quelora::bundle
