#include "release/report.hpp"

#include <iostream>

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
  for (const FileForUpload& f : files) out << f.Path << "\n";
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
    rows.push_back({r.Path, r.Success ? "success" : "fail", uploadMessage(r.Code), r.JsName});
  }
  out << "Upload Result:\n"
      << util::RenderTable({"filepath", "status", "message", "mapping js file"}, rows)
      << std::flush;
}

Result<void> UploadPaths(const UploadOptions& options, const CandidateSettings& settings,
                         const std::vector<std::string>& paths, const UploadContext& context) {
  std::ostream& out = context.out != nullptr ? *context.out : std::cout;
  std::ostream& err = context.err != nullptr ? *context.err : std::cerr;
  out << "Analyzing files...\n" << std::flush;
  ExtractionDirs extraction(err);
  Candidates found = FilesFromArgs(paths, extraction.list(), settings, out, err);
  if (found.Err) return std::unexpected(*found.Err);

  printFilesToUpload(found.Files, out);
  out << "Begin uploading...\n" << std::flush;
  const UploadOutcome outcome = Upload(options, found.Files, context);
  printUploadResults(outcome.Results, out);
  extraction.Remove();
  return {};
}

}  // namespace quelora::release
