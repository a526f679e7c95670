#include "release/candidates.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <utility>

#include "base/strings.hpp"
#include "release/sourcemap.hpp"
#include "util/file.hpp"
#include "util/walk.hpp"
#include "util/zip_extract.hpp"

namespace quelora::release {

std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string fileExtension(std::string_view name) {
  const std::string base = baseName(name);
  const size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : base.substr(dot);
}

bool checkCollectFile(std::string_view name, const CandidateSettings& settings) {
  const std::string ext = base::ToLowerAscii(fileExtension(name));
  if (settings.SourceMap) return ext == ".map";
  if (settings.Extensions.empty()) return true;
  for (const std::string& e : settings.Extensions) {
    if (e == ext) return true;
  }
  return false;
}

std::string extractionDirFor(const std::string& zip_path) {
  const size_t at = zip_path.rfind(".zip");
  return (at == std::string::npos ? zip_path : zip_path.substr(0, at)) + "_tmp";
}

Result<std::string> getMpSourcemap(const std::string& zip_path, std::ostream& out) {
  std::string dir = extractionDirFor(zip_path);
  if (auto r = util::ExtractZip(zip_path, dir, out); !r) return std::unexpected(r.error());
  return dir;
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
      const std::string root = paths_[i];
      Result<void> walked = util::WalkTree(
          root, [&](const std::string& path, const struct stat* st, const Error* error) {
            return item(root, path, st, error, result.Files);
          });
      if (!walked) {
        err_ << walked.error().message() << "\n" << std::flush;
        result.Err = walked.error();
      } else {
        result.Err.reset();
      }
    }
    if (settings_.SourceMap) pair(result);
    return result;
  }

 private:
  Result<void> item(const std::string& root, const std::string& path, const struct stat* st,
                    const Error* error, std::vector<release::FileForUpload>& files) {
    if (error != nullptr) {
      err_ << "Cannot read file path: " << path << ", ignore.\n" << std::flush;
      return std::unexpected(*error);
    }
    if (S_ISDIR(st->st_mode)) return {};
    // A FIFO or device would block the upload (or never end): not a candidate.
    if (util::IsSpecialFile(path)) {
      err_ << "Not a regular file: " << path << ", ignore.\n" << std::flush;
      return {};
    }
    const std::string name = baseName(path);
    const std::string ext = fileExtension(name);

    if (settings_.SourceMap && ext == ".zip" && settings_.ProductType == "mp") {
      Result<std::string> dir = getMpSourcemap(path, out_);
      if (dir && !dir->empty()) {
        paths_.push_back(*dir);
        extraction_dirs_.push_back(*dir);
        return {};
      }
    }
    if (settings_.SourceMap && ext == ".js") record(root, path);
    if (checkCollectFile(name, settings_)) {
      release::FileForUpload f;
      f.Name = name;
      f.Size = static_cast<int64_t>(st->st_size);
      if (Result<std::string> abs = absPath(path); abs) {
        f.Path = std::move(*abs);
      } else {
        err_ << abs.error().message() << "\n" << std::flush;
        f.Path = path;
      }
      f.Open = [path] { return util::OpenFileForReading(path); };
      files.push_back(std::move(f));
    }
    return {};
  }

  // Records what the JavaScript file at `path` declares: the exact path of its map when the
  // value is a relative path, and the map's base name.
  void record(const std::string& root, const std::string& path) {
    Result<SourceMapDeclaration> declared = readSourceMapDeclaration(path);
    if (!declared || declared->name.empty()) return;
    std::string js_name = getMappingJsName(root, path);
    if (std::optional<std::string> target = declaredMapPath(path, declared->value)) {
      exact_[*target] = js_name;
    }
    std::vector<std::string>& files = declarers_[declared->name];
    const std::string shown = absPath(path).value_or(path);
    if (std::find(files.begin(), files.end(), shown) == files.end()) files.push_back(shown);
    pairs_[declared->name] = std::move(js_name);
  }

  // A map declared at exactly its path gets that declaration's file; any other map the file
  // that declared its base name last.
  void pair(Candidates& result) const {
    for (release::FileForUpload& f : result.Files) {
      if (auto it = exact_.find(f.Path); it != exact_.end()) {
        f.JsName = it->second;
        continue;
      }
      auto it = pairs_.find(f.Name);
      if (it == pairs_.end()) continue;
      f.JsName = it->second;
      const std::vector<std::string>& files = declarers_.at(f.Name);
      if (files.size() < 2) continue;
      std::string text = "source map " + f.Path + " is paired by its name alone with " +
                         (it->second.empty() ? "\"\"" : it->second) + "; " +
                         std::to_string(files.size()) + " files declare " + f.Name + ":";
      for (size_t i = 0; i < files.size(); ++i) text += (i == 0 ? " " : ", ") + files[i];
      result.Warnings.push_back(std::move(text));
    }
  }

  std::vector<std::string> paths_;
  std::vector<std::string>& extraction_dirs_;
  const CandidateSettings& settings_;
  std::ostream& out_;
  std::ostream& err_;
  PairingTable pairs_;  // base name -> JavaScript name of the last file declaring it
  PairingTable exact_;  // absolute map path -> JavaScript name of the last file declaring it
  std::map<std::string, std::vector<std::string>> declarers_;  // base name -> files, in order
};

}  // namespace

Candidates FilesFromArgs(const std::vector<std::string>& paths,
                         std::vector<std::string>& extraction_dirs,
                         const CandidateSettings& settings, std::ostream& out, std::ostream& err) {
  return Collector(paths, extraction_dirs, settings, out, err).Run();
}

}  // namespace quelora::release
