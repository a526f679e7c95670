#include "webbuild/candidates.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include "base/strings.hpp"
#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/shown_text.hpp"
#include "util/walk.hpp"
#include "util/zip_extract.hpp"
#include "webbuild/sourcemap.hpp"

namespace quelora::webbuild {

std::string FileExtension(std::string_view name) {
  const std::string base(util::BaseName(name));
  const size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : base.substr(dot);
}

bool checkCollectFile(std::string_view name, const CandidateSettings& settings) {
  const std::string ext = base::ToLowerAscii(FileExtension(name));
  if (settings.SourceMap) return ext == ".map";
  if (settings.Extensions.empty()) return true;
  for (const std::string& e : settings.Extensions) {
    if (e == ext) return true;
  }
  return false;
}

std::string ExtractionDirFor(const std::string& zip_path) {
  const size_t at = zip_path.rfind(".zip");
  return (at == std::string::npos ? zip_path : zip_path.substr(0, at)) + "_tmp";
}

std::string UnpackingMarkFor(const std::string& dir) {
  return util::CleanPath(dir) + std::string(kUnpackingMark);
}

bool UnpackingUnfinished(const std::string& dir) {
  return platform::LinkStat(UnpackingMarkFor(dir)).has_value();
}

namespace {

// Claims a fresh extraction directory beside the ZIP, its mark first: the exclusive creates
// never reuse what is there already (the user's folder, a leftover mark, or a link planted to
// redirect the entries).
Result<std::string> createExtractionDir(const std::string& zip_path) {
  const std::string base = ExtractionDirFor(zip_path);
  for (int n = 1; n <= 1000; ++n) {
    const std::string dir = n == 1 ? base : base + "_" + std::to_string(n);
    const std::string mark = UnpackingMarkFor(dir);
    auto marked = platform::File::Create(mark, platform::CreateMode::Exclusive, 0644);
    if (!marked) {
      if (base::ErrorNumber(marked.error()) == EEXIST) continue;
      return Fail(std::move(marked.error()));
    }
    auto made = platform::MakeDir(dir, 0755);
    if (made) {
      if (n > 1) logger::Info(base, " is taken, extracting ", zip_path, " into ", dir);
      return dir;
    }
    (void)platform::RemoveFile(mark);
    if (base::ErrorNumber(made.error()) != EEXIST) return Fail(std::move(made.error()));
  }
  return Fail(base::PathError("mkdir", base, EEXIST));
}

}  // namespace

MpExtraction getMpSourcemap(const std::string& zip_path, std::ostream& out,
                            const util::ZipLimits& limits) {
  MpExtraction result;
  Result<std::string> dir = createExtractionDir(zip_path);
  if (!dir) {
    result.refused = dir.error();
    return result;
  }
  // The mark goes only when every entry is whole: a run killed meanwhile leaves it, and no walk
  // takes the cut-short files for whole ones.
  const std::string mark = UnpackingMarkFor(*dir);
  Result<util::ZipExtraction> done = util::ExtractZip(zip_path, *dir, out, limits);
  if (done) {
    if (auto gone = util::RemoveFileIfExists(mark); !gone) done = Fail(gone.error());
  }
  if (done) {
    result.skipped = std::move(done->skipped);
    result.bytes = done->bytes;
    if (done->extracted == 0 && !result.skipped.empty()) {
      result.refused = Error("no entry could be extracted");
    }
  } else {
    result.refused = done.error();
  }
  if (result.refused) {
    if (auto r = util::RemoveDirIfExists(*dir); !r) {
      logger::Warn("Fail to remove temp file: ", *dir, ", error: ", r.error());
    } else if (auto gone = util::RemoveFileIfExists(mark); !gone) {
      logger::Warn("Fail to remove temp file: ", mark, ", error: ", gone.error());
    }
  } else {
    result.dir = std::move(*dir);
  }
  return result;
}

void removeTmpFile(const std::vector<std::string>& dirs, std::ostream& err) {
  for (const std::string& dir : dirs) {
    if (auto r = util::RemoveDirIfExists(dir); !r) {
      err << "Fail to remove temp file: " << dir << ", error: " << r.error().message()
          << std::flush;
    }
  }
}

void ExtractionDirs::Remove() {
  removeTmpFile(dirs_, err_);
  dirs_.clear();
}

namespace {

// One call of FilesFromArgs: the paths still to walk, the candidates and the pairing table.
class Collector {
 public:
  Collector(std::vector<std::string> paths, std::vector<std::string>& extraction_dirs,
            const CandidateSettings& settings, std::ostream& out, std::ostream& err)
      : paths_(std::move(paths)),
        extraction_dirs_(extraction_dirs),
        settings_(settings),
        out_(out),
        err_(err) {}

  Candidates Run() {
    Candidates result;
    // Paths appended while walking (extraction directories) are walked too, after the others.
    for (size_t i = 0; i < paths_.size(); ++i) {
      // A link given on the command line is the user's choice: followed.
      Result<std::string> followed = util::FollowGivenLink(paths_[i]);
      if (!followed) {
        err_ << "Cannot read file path: " << util::ShownText(paths_[i], err_) << ", ignore.\n"
             << util::ShownText(followed.error().message(), err_) << "\n"
             << std::flush;
        result.LeftOut.push_back(followed.error().message());
        continue;
      }
      const std::string root = *followed;
      current_ = i < archives_.size() ? archives_[i] : ArchiveOrigin{};
      Result<void> walked = util::WalkTree(
          root, [&](const std::string& path, const platform::FileInfo* info, const Error* error) {
            return Item(root, path, info, error, result);
          });
      if (!walked) break;  // interrupted: the caller stops the run
    }
    if (settings_.SourceMap) Pair(result);
    return result;
  }

 private:
  Result<util::WalkAction> Item(const std::string& root, const std::string& path,
                                const platform::FileInfo* info, const Error* error,
                                Candidates& result) {
    // What cannot be read is named and counted; the rest of the path is still walked.
    if (error != nullptr) {
      LeaveOut(path, *error, result);
      return util::WalkAction::Continue;
    }
    // What this run unpacked is whole (a refused archive's folder is gone): only the given
    // paths can hold what a killed run left.
    const bool given = current_.depth == 0;
    if (info->IsDir()) {
      if (!given || !UnpackingUnfinished(path)) return util::WalkAction::Continue;
      const std::string mark = UnpackingMarkFor(path);
      logger::Warn("skip ", path, ": an unpacking into it was cut short (", mark,
                   " marks it); remove the folder and ", mark);
      return util::WalkAction::Skip;
    }
    if (given && IsUnpackingMark(path)) return util::WalkAction::Continue;
    // A FIFO or device would block the upload (or never end): not a candidate.
    if (util::IsSpecialFile(path)) {
      err_ << "Not a regular file: " << path << ", ignore.\n" << std::flush;
      return util::WalkAction::Continue;
    }
    const std::string name(util::BaseName(path));
    const std::string ext = FileExtension(name);
    const bool archive = settings_.SourceMap && ext == ".zip" && settings_.ProductType == "mp";
    const bool script = settings_.SourceMap && ext == ".js";
    const bool candidate = checkCollectFile(name, settings_);
    platform::FileInfo target;
    // A link to a folder is never walked into; one that leads out of the walked folder says so.
    if (info->IsLink() && path != root) {
      if (auto to = platform::Stat(path); to && to->IsDir()) {
        target = *to;
        LinkUsable(root, path, target);
        return util::WalkAction::Continue;
      }
    }
    if (!archive && !script && !candidate) return util::WalkAction::Continue;
    if (info->IsLink()) {
      if (!LinkUsable(root, path, target)) return util::WalkAction::Continue;
      info = &target;
    }

    if (archive && Unpack(path, *info, result)) return util::WalkAction::Continue;
    if (script) Record(root, path, result);
    if (candidate) {
      FileForUpload f;
      f.Name = name;
      f.Size = static_cast<int64_t>(info->size);
      if (Result<std::string> abs = AbsPath(path); abs) {
        f.Path = std::move(*abs);
      } else {
        err_ << util::ShownText(abs.error().message(), err_) << "\n" << std::flush;
        f.Path = path;
      }
      f.Open = [path] { return util::OpenFileForReading(path); };
      result.Files.push_back(std::move(f));
    }
    return util::WalkAction::Continue;
  }

  // Whether `path` is the mark of a folder beside it.
  static bool IsUnpackingMark(const std::string& path) {
    const std::string_view name = util::BaseName(path);
    if (!name.ends_with(kUnpackingMark) || name.size() == kUnpackingMark.size()) return false;
    auto folder = platform::LinkStat(path.substr(0, path.size() - kUnpackingMark.size()));
    return folder && folder->IsDir();
  }

  // Where an extraction directory came from: how deep in archives it lies, and what is left
  // of the byte budget of the outermost archive, which the archives inside it share.
  struct ArchiveOrigin {
    int depth = 0;
    std::shared_ptr<uint64_t> budget;
  };

  // Whether a link met by the walk may be read, with its target's status in `target`. A link
  // given as the path itself is the user's choice; a link below it must point to a file
  // inside that path, or a hostile tree could send any file of the machine.
  bool LinkUsable(const std::string& root, const std::string& path, platform::FileInfo& target) {
    if (path == root) {
      auto to = platform::Stat(path);
      if (!to) {
        logger::Warn("skip link ", path, ": ", to.error());
        return false;
      }
      target = *to;
      return true;
    }
    Result<util::LinkTarget> to = util::ReadLinkTarget(root, path);
    if (!to) {
      logger::Warn("skip link ", path, ": ", to.error());
      return false;
    }
    target = to->info;
    if (!to->inside) {
      logger::Warn("skip link ", path, ": its target ", to->real, " lies outside ", root);
      return false;
    }
    return !target.IsDir();  // the walk reaches a folder inside by its own path
  }

  // Unpacks a mini-program ZIP met by the walk and queues its directory; false when the
  // archive was refused, so that it is taken as an ordinary file.
  bool Unpack(const std::string& path, const platform::FileInfo& info, Candidates& result) {
    if (current_.depth >= kMaxZipNesting) {
      logger::Warn("archive ", path, " refused: archives are unpacked ", kMaxZipNesting,
                   " levels deep at most");
      result.LeftOut.push_back("archive " + path + ": nested too deep");
      return false;
    }
    std::shared_ptr<uint64_t> budget = current_.budget;
    if (!budget) {
      const uint64_t size = info.size;
      uint64_t limit = settings_.MaxExtractedSize;
      if (limit == 0) {
        const uint64_t relative =
            size > kExtractMaxBytes / kExtractRatio ? kExtractMaxBytes : size * kExtractRatio;
        limit = std::min(std::max(relative, kExtractFloor), kExtractMaxBytes);
      }
      budget = std::make_shared<uint64_t>(limit);
    }
    util::ZipLimits limits;
    limits.max_bytes = *budget;
    limits.max_entries = kMaxZipEntries;
    MpExtraction done = getMpSourcemap(path, out_, limits);
    for (const util::SkippedEntry& s : done.skipped) {
      logger::Warn("skip entry ", s.name, " of ", path, ": ", s.reason);
    }
    *budget -= std::min(*budget, done.bytes);
    if (done.refused) {
      logger::Warn("archive ", path, " refused: ", *done.refused, LimitNote(*done.refused));
      result.LeftOut.push_back("archive " + path + ": " + done.refused->message());
      return false;
    }
    paths_.push_back(done.dir);
    archives_.resize(paths_.size());
    archives_.back() = ArchiveOrigin{current_.depth + 1, budget};
    extraction_dirs_.push_back(done.dir);
    return true;
  }

  // Which limit of extracted bytes refused an archive, and how to set another.
  std::string LimitNote(const Error& refusal) const {
    const auto* reached = refusal.As<util::ZipLimitReached>();
    if (reached == nullptr || !reached->bytes) return "";
    if (settings_.MaxExtractedSize != 0) return " (--max-extracted-size)";
    return " (the limit is " + std::to_string(kExtractRatio) +
           " times the archive's size, at least " + std::to_string(kExtractFloor) +
           " and at most " + std::to_string(kExtractMaxBytes) +
           " bytes; --max-extracted-size sets another)";
  }

  // An item that cannot be read: named, counted, and the walk goes on.
  void LeaveOut(const std::string& path, const Error& error, Candidates& result) {
    err_ << "Cannot read file path: " << util::ShownText(path, err_) << ", ignore.\n" << std::flush;
    logger::Warn(error);
    result.LeftOut.push_back(error.message());
  }

  // Records what the JavaScript file at `path` declares: the exact path of its map when the
  // value is a relative path, and the map's base name. A file that cannot be read is left out:
  // the map it may declare would otherwise go up unpaired without a word.
  void Record(const std::string& root, const std::string& path, Candidates& result) {
    Result<SourceMapDeclaration> declared = ReadSourceMapDeclaration(path);
    if (!declared) {
      LeaveOut(path, declared.error(), result);
      return;
    }
    if (declared->name.empty()) return;
    std::string js_name = getMappingJsName(root, path);
    const std::string shown = AbsPath(path).value_or(path);
    std::optional<std::string> target = DeclaredMapPath(path, declared->value);
    if (target) exact_[*target] = {js_name, shown};
    std::vector<std::string>& files = declarers_[declared->name];
    if (std::find(files.begin(), files.end(), shown) == files.end()) files.push_back(shown);
    pairs_[declared->name] = {js_name, shown};
    found_.push_back({shown, std::move(js_name), declared->value, declared->name, target});
  }

  // A map declared at exactly its path gets that declaration's file; any other map the file
  // that declared its base name last.
  void Pair(Candidates& result) const {
    result.Declarers = found_;
    result.PairedWith.assign(result.Files.size(), "");
    for (size_t i = 0; i < result.Files.size(); ++i) {
      FileForUpload& f = result.Files[i];
      if (auto it = exact_.find(f.Path); it != exact_.end()) {
        f.JsName = it->second.jsName;
        result.PairedWith[i] = it->second.path;
        continue;
      }
      auto it = pairs_.find(f.Name);
      if (it == pairs_.end()) continue;
      f.JsName = it->second.jsName;
      result.PairedWith[i] = it->second.path;
      const std::vector<std::string>& files = declarers_.at(f.Name);
      if (files.size() < 2) continue;
      const std::string& js_name = it->second.jsName;
      std::string text = "source map " + f.Path + " is paired by its name alone with " +
                         (js_name.empty() ? "\"\"" : js_name) + "; " +
                         std::to_string(files.size()) + " files declare " + f.Name + ":";
      for (size_t k = 0; k < files.size(); ++k) text += (k == 0 ? " " : ", ") + files[k];
      result.Warnings.push_back(std::move(text));
    }
  }

  std::vector<std::string> paths_;
  std::vector<ArchiveOrigin> archives_;  // by index of paths_; argument paths have none
  ArchiveOrigin current_;
  std::vector<std::string>& extraction_dirs_;
  const CandidateSettings& settings_;
  std::ostream& out_;
  std::ostream& err_;
  // The JavaScript file a map is paired with: its name as sent and its absolute path.
  struct Declared {
    std::string jsName;
    std::string path;
  };
  std::map<std::string, Declared> pairs_;  // base name -> the last file declaring it
  std::map<std::string, Declared> exact_;  // absolute map path -> the last file declaring it
  std::vector<SourceMapDeclarer> found_;   // every declaring file, in walk order
  std::map<std::string, std::vector<std::string>> declarers_;  // base name -> files, in order
};

}  // namespace

Candidates FilesFromArgs(const std::vector<std::string>& paths,
                         std::vector<std::string>& extraction_dirs,
                         const CandidateSettings& settings, std::ostream& out, std::ostream& err) {
  return Collector(paths, extraction_dirs, settings, out, err).Run();
}

std::optional<std::string> LeftOutMessage(const std::vector<std::string>& left_out) {
  if (left_out.empty()) return std::nullopt;
  std::string text = std::to_string(left_out.size()) +
                     (left_out.size() == 1 ? " path could not be read or unpacked and was"
                                           : " paths could not be read or unpacked and were") +
                     " left out: ";
  for (size_t i = 0; i < left_out.size(); ++i) text += (i == 0 ? "" : "; ") + left_out[i];
  return text;
}

}  // namespace quelora::webbuild
