#include "release/report.hpp"

#include "util/shown_text.hpp"
#include "util/table.hpp"

namespace quelora::release {

std::vector<std::string> splitExtensions(const std::string& ext) {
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

void printFilesToUpload(const std::vector<FileForUpload>& files, std::ostream& out) {
  out << "Files to upload:\n";
  for (const FileForUpload& f : files) out << util::ShownText(f.Path, out) << "\n";
  out << "\n";
}

std::string uploadMessage(int64_t code) {
  switch (code) {
    case kCodeUploaded:
      return "uploaded.";
    case kCodeFileExisted:
      return "file already existed.";
    case kCodeFileServerError:
      return "file server error.";
    default:
      return "code: " + std::to_string(code);
  }
}

void printUploadResults(const std::vector<UploadResult>& results, std::ostream& out) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(results.size());
  for (const UploadResult& r : results) {
    rows.push_back({util::ShownText(r.Path, out), r.Success ? "success" : "fail",
                    uploadMessage(r.Code), util::ShownText(r.JsName, out)});
  }
  out << "Upload Result:\n"
      << util::RenderTable({"filepath", "status", "message", "mapping js file"}, rows)
      << std::flush;
}

}  // namespace quelora::release
