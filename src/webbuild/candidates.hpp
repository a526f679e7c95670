#pragma once
// Upload candidates from the paths of `release upload`: each path is walked in byte order of
// names without following links (a link to a file outside the walked folder is skipped with
// a warning, so a planted link cannot send a file of the machine); files are chosen by extension,
// or in source-map mode the source maps are taken; mini-program ZIPs are unpacked beside themselves
// and walked too; the source maps are paired with the JavaScript files that declare them.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "util/zip_extract.hpp"
#include "webbuild/file_for_upload.hpp"

namespace quelora::webbuild {

// What the walk reads and never changes.
struct CandidateSettings {
  bool SourceMap = false;               // --sourcemap
  std::vector<std::string> Extensions;  // --ext split at ","; empty when not given
  std::string ProductType;              // of the configuration; "mp" unpacks ZIPs
  // --max-extracted-size: the bytes one archive (with the archives inside it) may unpack to;
  // 0 for the defaults (kExtractRatio times the archive's size, at least kExtractFloor, at
  // most kExtractMaxBytes).
  uint64_t MaxExtractedSize = 0;
};

// Limits of the unpacking of mini-program ZIPs. The bytes one archive unpacks to, with the
// archives found inside it, are at most kExtractRatio times its size (but kExtractFloor is
// always allowed) and at most kExtractMaxBytes; --max-extracted-size sets the one limit
// instead. An archive holds at most kMaxZipEntries entries, and archives inside extracted
// archives are unpacked kMaxZipNesting levels deep at most.
inline constexpr uint64_t kExtractRatio = 100;
inline constexpr uint64_t kExtractFloor = uint64_t{1} << 20;
inline constexpr uint64_t kExtractMaxBytes = uint64_t{1} << 30;
inline constexpr uint64_t kMaxZipEntries = 100000;
inline constexpr int kMaxZipNesting = 4;

// A JavaScript file that declared a source map, as the pairing saw it.
struct SourceMapDeclarer {
  std::string Path;                   // absolute
  std::string JsName;                 // relative to the walked path, as sent with its map
  std::string Value;                  // the declared value, trimmed
  std::string Name;                   // its last "/"-separated segment
  std::optional<std::string> Target;  // the map's absolute path, for a relative value
};

struct Candidates {
  std::vector<FileForUpload> Files;  // in discovery order
  // What could not be read or unpacked (its files are not among Files), one text each: the
  // error of an item the walk could not read, "archive <path>: <why>" for a refused archive.
  std::vector<std::string> LeftOut;
  // In source-map mode: every JavaScript file that declared a map, in walk order, and by
  // index of Files the absolute path of the one each map was paired with ("" for none), so
  // that a check sees exactly what an upload would send.
  std::vector<SourceMapDeclarer> Declarers;
  std::vector<std::string> PairedWith;
  // Source maps paired by their base name alone while several JavaScript files declared that
  // name: one text per map, naming it and the files, for the caller to show as a warning.
  std::vector<std::string> Warnings;
};

// Walks `paths` in order, then the extraction directories appended while walking. An item
// that cannot be read (in source-map mode a JavaScript file among them) prints "Cannot read
// file path: <path>, ignore.", is logged at Warn and left out, and the walk goes on; a
// directory of the given paths whose unpacking was cut short (UnpackingUnfinished) is skipped
// with a warning, its mark passed over; what this run unpacked is whole and never skipped. In
// source-map mode each map gets the JavaScript file that declared exactly its path, else the
// one that declared its base name last (see sourcemap.hpp). Extraction
// directories created are appended to `extraction_dirs` (owned by the caller, who removes
// them with removeTmpFile). Extraction lines go to `out`; unreadable paths to `err`. After an
// interrupt the walk stops.
Candidates FilesFromArgs(const std::vector<std::string>& paths,
                         std::vector<std::string>& extraction_dirs,
                         const CandidateSettings& settings, std::ostream& out, std::ostream& err);

// What the walk left out (Candidates::LeftOut): "<n> path(s) could not be read or unpacked and
// were left out: <text>; <text>"; nothing when the list is empty.
std::optional<std::string> LeftOutMessage(const std::vector<std::string>& left_out);

// Whether a file (not a directory) named `name` becomes a candidate.
bool checkCollectFile(std::string_view name, const CandidateSettings& settings);

// The base name's part from its last "." on ("" without a "."): "a.js.map" -> ".map".
std::string FileExtension(std::string_view name);

// The last element of `path` ("/" for the root; trailing separators ignored).

// The extraction directory of a mini-program ZIP: the path cut before its last ".zip" (the
// whole path without one), then "_tmp".
std::string ExtractionDirFor(const std::string& zip_path);

// What marks an extraction directory as still being written: the file beside it named as the
// directory with this suffix ("app_tmp.quelora-cli-unpacking"), where no entry of the package
// can write. getMpSourcemap creates it before the directory and removes it when every entry is
// whole.
inline constexpr std::string_view kUnpackingMark = ".quelora-cli-unpacking";
// The mark of the extraction directory `dir`.
std::string UnpackingMarkFor(const std::string& dir);
// Whether the mark of `dir` is there: an unpacking into it was cut short (a killed run).
bool UnpackingUnfinished(const std::string& dir);

// A ZIP unpacked by getMpSourcemap.
struct MpExtraction {
  std::string dir;                          // created by this call; empty when refused
  std::optional<Error> refused;             // why the whole archive was refused
  std::vector<util::SkippedEntry> skipped;  // entries not extracted, with their reasons
  uint64_t bytes = 0;                       // bytes written
};

// Unpacks the ZIP into a directory it creates itself: ExtractionDirFor(zip_path), or when
// that name or its mark is taken (by anything, a link included) the first free of "<dir>_2",
// "<dir>_3", ... The directory is never one that existed before, and its mark stands beside it
// while the entries are written. When the archive is refused (not a ZIP, a limit reached, a write
// error, no entry extracted of those it holds), the directory is removed. `limits` applies to this
// archive alone.
MpExtraction getMpSourcemap(const std::string& zip_path, std::ostream& out,
                            const util::ZipLimits& limits = {});

// Removes each directory tree; a failure prints "Fail to remove temp file: <dir>, error: <e>"
// (without a line end) on `err` and the others are still removed.
void removeTmpFile(const std::vector<std::string>& dirs, std::ostream& err);

// Removes its extraction directories when it goes, on every way out of the command.
class ExtractionDirs {
 public:
  explicit ExtractionDirs(std::ostream& err) : err_(err) {}
  ~ExtractionDirs() { Remove(); }
  ExtractionDirs(const ExtractionDirs&) = delete;
  ExtractionDirs& operator=(const ExtractionDirs&) = delete;

  std::vector<std::string>& List() { return dirs_; }
  // removeTmpFile now; nothing is left to remove afterwards.
  void Remove();

 private:
  std::ostream& err_;
  std::vector<std::string> dirs_;
};

}  // namespace quelora::webbuild
