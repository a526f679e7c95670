#include "release/report.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "net/request_error.hpp"
#include "service/endpoints.hpp"
#include "service/hints.hpp"
#include "util/json_out.hpp"
#include "util/shown_text.hpp"
#include "util/table.hpp"

namespace quelora::release {

std::vector<std::string> SplitExtensions(const std::string& ext) {
  std::vector<std::string> list;
  if (ext.empty()) return list;
  size_t start = 0;
  for (;;) {
    const size_t comma = ext.find(',', start);
    list.push_back(
        ext.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return list;
}

void printFilesToUpload(const std::vector<webbuild::FileForUpload>& files, std::ostream& out) {
  out << "Files to upload:\n";
  for (const webbuild::FileForUpload& f : files) out << util::ShownText(f.Path, out) << "\n";
  out << "\n";
}

std::string UploadMessage(int64_t code) {
  switch (code) {
    case service::kCodeUploaded:
      return "uploaded.";
    case service::kCodeFileExisted:
      return "file already existed.";
    case service::kCodeFileServerError:
      return "file server error.";
    default:
      return "code: " + std::to_string(code);
  }
}

std::string ResultMessage(const UploadResult& result) {
  return result.Success || result.Reason.empty() ? UploadMessage(result.Code) : result.Reason;
}

void printUploadResults(const std::vector<UploadResult>& results, std::ostream& out) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(results.size());
  for (const UploadResult& r : results) {
    rows.push_back({util::ShownText(r.Path, out), r.Success ? "success" : "fail",
                    util::ShownText(ResultMessage(r), out), util::ShownText(r.JsName, out)});
  }
  out << "Upload Result:\n"
      << util::RenderTable({"filepath", "status", "message", "mapping js file"}, rows)
      << std::flush;
}

namespace {

std::string quotedList(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += "\"" + item + "\"";
  }
  return out;
}

bool isSourceMap(const webbuild::FileForUpload& f) {
  const size_t dot = f.Name.rfind('.');
  return dot != std::string::npos && base::ToLowerAscii(f.Name.substr(dot)) == ".map";
}

std::string counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

util::JsonObject fileJson(const webbuild::FileForUpload& f) {
  return {{"path", f.Path}, {"size", f.Size}, {"jsName", f.JsName}};
}

}  // namespace

std::string NothingFoundMessage(const std::vector<std::string>& paths,
                                const webbuild::CandidateSettings& settings) {
  const std::string where = " in " + quotedList(paths);
  if (settings.SourceMap) return "no source maps (.map files) found" + where;
  if (settings.Extensions.empty()) return "no files found" + where;
  std::string text =
      "no files found" + where + " with the extensions " + quotedList(settings.Extensions);
  bool dotless = false;
  std::string dotted;
  for (const std::string& e : settings.Extensions) {
    dotless |= !e.empty() && e[0] != '.';
    if (!dotted.empty()) dotted += ",";
    dotted += !e.empty() && e[0] != '.' ? "." + e : e;
  }
  if (dotless) text += "; extensions start with a dot: --ext " + dotted;
  return text;
}

std::optional<std::string> FailedUploadsMessage(const std::vector<UploadResult>& results,
                                                const service::CredentialSources& sources) {
  size_t failed = 0;
  int refused_status = 0;
  for (const UploadResult& r : results) {
    if (r.Success) continue;
    ++failed;
    if (r.Error) {
      const int status = net::HttpStatusOf(*r.Error);
      if (service::AuthRefusalHint(status, sources)) refused_status = status;
    }
  }
  if (failed == 0) return std::nullopt;
  std::string text = std::to_string(failed) + " of " + std::to_string(results.size()) +
                     (results.size() == 1 ? " file was" : " files were") + " not uploaded";
  if (auto hint = service::AuthRefusalHint(refused_status, sources)) text += "\n" + *hint;
  return text;
}

std::optional<std::string> JoinShortfalls(std::optional<std::string> first,
                                          std::optional<std::string> second) {
  if (!first) return second;
  if (second) *first += "\n" + *second;
  return first;
}

void PrintDryRun(const std::vector<webbuild::FileForUpload>& files, std::ostream& out) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(files.size());
  for (const webbuild::FileForUpload& f : files) {
    rows.push_back(
        {util::ShownText(f.Path, out), std::to_string(f.Size), util::ShownText(f.JsName, out)});
  }
  out << "Files to upload:\n"
      << util::RenderTable({"filepath", "size", "mapping js file"}, rows) << std::flush;
}

void PrintDryRunSummary(const std::vector<webbuild::FileForUpload>& files, std::ostream& out) {
  int64_t bytes = 0;
  size_t unpaired = 0;
  for (const webbuild::FileForUpload& f : files) {
    bytes += f.Size;
    if (f.JsName.empty() && isSourceMap(f)) ++unpaired;
  }
  out << "Dry run: " << counted(files.size(), "file", "files") << ", "
      << counted(static_cast<size_t>(bytes), "byte", "bytes") << ", "
      << counted(unpaired, "unpaired source map", "unpaired source maps") << ". Nothing was sent.\n"
      << std::flush;
}

std::string DryRunJson(const std::vector<webbuild::FileForUpload>& files) {
  std::vector<util::JsonObject> list;
  list.reserve(files.size());
  for (const webbuild::FileForUpload& f : files) {
    util::JsonObject o = fileJson(f);
    o.insert(
        o.end(),
        {{"success", nullptr}, {"code", nullptr}, {"message", std::string("not sent (dry run)")}});
    list.push_back(std::move(o));
  }
  return util::JsonList(list);
}

std::string UploadResultsJson(const std::vector<webbuild::FileForUpload>& files,
                              const std::vector<UploadResult>& results) {
  // Results come in order of completion; each is matched to the first candidate of its path
  // and JavaScript name that has none yet (a file given twice is two candidates).
  std::vector<const UploadResult*> matched(files.size(), nullptr);
  for (const UploadResult& r : results) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (matched[i] == nullptr && files[i].Path == r.Path && files[i].JsName == r.JsName) {
        matched[i] = &r;
        break;
      }
    }
  }
  std::vector<util::JsonObject> list;
  list.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    util::JsonObject o = fileJson(files[i]);
    const UploadResult* r = matched[i];
    if (r == nullptr) {
      o.insert(o.end(),
               {{"success", false}, {"code", nullptr}, {"message", std::string("not uploaded")}});
    } else {
      o.insert(o.end(),
               {{"success", r->Success}, {"code", r->Code}, {"message", ResultMessage(*r)}});
      if (!r->Success && r->Error) o.emplace_back("error", r->Error->message());
    }
    list.push_back(std::move(o));
  }
  return util::JsonList(list);
}

}  // namespace quelora::release
