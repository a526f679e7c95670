#include "bundle/entries.hpp"

#include <algorithm>
#include <ctime>
#include <map>

#include "logger/logger.hpp"
#include "util/path.hpp"

namespace quelora::bundle {
namespace {

// The archive's order: a folder before its contents, the names of one folder in byte order.
bool inArchiveOrder(const BundleEntry& a, const BundleEntry& b) {
  std::string_view x = a.Name.str(), y = b.Name.str();
  for (;;) {
    const size_t i = x.find('/'), j = y.find('/');
    const std::string_view ex = x.substr(0, i), ey = y.substr(0, j);
    if (ex != ey) return ex < ey;
    if (i == std::string_view::npos || j == std::string_view::npos) {
      return i == std::string_view::npos && j != std::string_view::npos;
    }
    x.remove_prefix(i + 1);
    y.remove_prefix(j + 1);
  }
}

}  // namespace

Result<std::vector<BundleEntry>> ListEntries(const std::string& dir,
                                             const std::vector<std::string>& kinds,
                                             const std::vector<harmony::FileCopy>& copies,
                                             const std::vector<harmony::SharedObject>& objects) {
  std::map<util::EntryName, BundleEntry> by_name;
  for (const std::string& kind : kinds) {
    BundleEntry folder;
    folder.kind = BundleEntry::Kind::Folder;
    folder.Name = util::EntryName(kind);
    folder.Path = util::JoinPath(dir, kind);
    auto info = platform::Stat(folder.Path);
    if (!info) return Fail(std::move(info.error()));
    folder.Info = *info;
    by_name[folder.Name] = std::move(folder);
  }
  for (const harmony::FileCopy& c : copies) {
    const std::string path = c.Entry.PathBelow(dir);
    // A copy that failed left nothing there.
    auto info = platform::Stat(path);
    if (!info || !info->IsRegular()) continue;
    BundleEntry& e = by_name[c.Entry];
    e = BundleEntry{BundleEntry::Kind::File, c.Entry, path, *info, {}};
  }
  // Symbol files are made as the archive is written, as a new file there would be.
  platform::FileInfo symbol_info;
  symbol_info.type = platform::FileType::Regular;
  symbol_info.permissions = platform::CreatedMode(0644);
  symbol_info.mtime = static_cast<int64_t>(std::time(nullptr));
  for (const harmony::SharedObject& o : objects) {
    auto [at, added] = by_name.try_emplace(o.Entry);
    if (!added) {
      logger::Debug("file: ", o.Entry.PathBelow(dir),
                    " already exists, old one will be overwritten");
    }
    at->second = BundleEntry{BundleEntry::Kind::SymbolFile, o.Entry, o.FilePath, symbol_info, o};
  }
  std::vector<BundleEntry> entries;
  entries.reserve(by_name.size());
  for (auto& [name, e] : by_name) entries.push_back(std::move(e));
  std::sort(entries.begin(), entries.end(), inArchiveOrder);
  return entries;
}

}  // namespace quelora::bundle
