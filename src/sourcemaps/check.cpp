#include "sourcemaps/check.hpp"

#include <algorithm>

#include "platform/file.hpp"
#include "sourcemaps/decode.hpp"
#include "util/file.hpp"
#include "util/str.hpp"

namespace quelora::sourcemaps {
namespace {

// Maps and JavaScript files are read whole; nothing larger is a map a browser would load.
constexpr size_t kMaxFileBytes = size_t{1} << 30;

// The JavaScript files that claim a map: those that declared exactly its path, else those
// that declared its base name (the two ways the pairing pairs).
std::vector<std::string> claimers(const webbuild::FileForUpload& map,
                                  const std::vector<webbuild::SourceMapDeclarer>& declarers) {
  std::vector<std::string> exact, named;
  for (const webbuild::SourceMapDeclarer& d : declarers) {
    if (d.Target && *d.Target == map.Path) exact.push_back(d.Path);
    if (d.Name == map.Name) named.push_back(d.Path);
  }
  return exact.empty() ? named : exact;
}

}  // namespace

size_t CountLines(std::string_view text) {
  const auto ends = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return ends + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

MapReport CheckMapText(std::string_view text, std::optional<size_t> js_lines,
                       const std::string& js_path) {
  SourceMap map = DecodeSourceMap(text);
  MapReport report;
  report.errors = std::move(map.errors);
  report.warnings = std::move(map.warnings);
  report.mappings = map.mappings.size();
  if (js_lines && !map.mappings.empty()) {
    const uint32_t last = map.mappings.back().genLine;
    if (last >= *js_lines) {
      report.errors.push_back("generated line " + std::to_string(last + 1) +
                              " lies past the end of " + js_path + " (" +
                              std::to_string(*js_lines) + " lines)");
    }
  }
  return report;
}

CheckOutcome CheckMaps(const std::vector<std::string>& paths, webbuild::CandidateSettings settings,
                       std::ostream& out, std::ostream& err) {
  settings.SourceMap = true;
  webbuild::ExtractionDirs extraction(err);
  webbuild::Candidates found =
      webbuild::FilesFromArgs(paths, extraction.List(), settings, out, err);
  CheckOutcome outcome;
  outcome.left_out = std::move(found.LeftOut);

  for (size_t i = 0; i < found.Files.size(); ++i) {
    const webbuild::FileForUpload& f = found.Files[i];
    const std::string& js = i < found.PairedWith.size() ? found.PairedWith[i] : "";
    std::optional<size_t> js_lines;
    std::string js_problem;
    if (!js.empty()) {
      if (Result<std::string> text = util::ReadWholeFile(js, kMaxFileBytes); text) {
        js_lines = CountLines(*text);
      } else {
        js_problem = "its JavaScript file cannot be read: " + text.error().message();
      }
    }
    MapReport report;
    if (Result<std::string> text = util::ReadWholeFile(f.Path, kMaxFileBytes); text) {
      report = CheckMapText(*text, js_lines, js);
    } else {
      report.errors.push_back(text.error().message());
    }
    report.path = f.Path;
    report.jsName = f.JsName;
    if (!js_problem.empty()) report.errors.push_back(js_problem);
    const std::vector<std::string> claims = claimers(f, found.Declarers);
    if (claims.empty()) {
      report.warnings.push_back("no JavaScript file claims this map");
    } else if (claims.size() > 1) {
      report.warnings.push_back("claimed by " + std::to_string(claims.size()) +
                                " JavaScript files: " + util::Join(claims, ", ") + "; " +
                                (js.empty() ? std::string("none") : js) + " is the one paired");
    }
    outcome.maps.push_back(std::move(report));
  }

  // A declaration whose map is neither at the path it names nor found by its name.
  for (const webbuild::SourceMapDeclarer& d : found.Declarers) {
    if (!d.Target) continue;
    if (std::find(found.PairedWith.begin(), found.PairedWith.end(), d.Path) !=
        found.PairedWith.end()) {
      continue;
    }
    if (platform::Stat(*d.Target)) continue;
    const bool known = std::any_of(outcome.maps.begin(), outcome.maps.end(),
                                   [&](const MapReport& m) { return m.path == *d.Target; });
    if (known) continue;
    MapReport missing;
    missing.path = *d.Target;
    missing.jsName = d.JsName;
    missing.errors.push_back("not there: " + d.Path + " names it (sourceMappingURL=" + d.Value +
                             ")");
    outcome.maps.push_back(std::move(missing));
  }
  return outcome;
}

}  // namespace quelora::sourcemaps
