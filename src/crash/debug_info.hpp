#pragma once
// The debug information a crash is resolved against, gathered from what the user names: upload
// bundles, project and module folders (found as `upload` finds them), other folders and single
// files. Nothing is copied, converted to disk or unpacked: objects are read where they are and
// converted in memory, bundle entries are read into memory, and only when a frame needs them.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "symbols/symbol_file_reader.hpp"
#include "util/zip_read.hpp"

namespace quelora::crash {

struct GatherOptions {
  // The build product and target whose outputs a project's modules give, as for `upload`.
  std::string product = "default";
  std::string target = "default";
};

// A shared object or symbol file that may answer the frames of one library.
struct NativeSource {
  enum class Form { Object, SymbolFile, BundleEntry };
  Form form = Form::Object;
  std::string library;  // the name on the device: "libentry.so"
  std::string arch;     // the architecture folder ("arm64-v8a"); "" until known
  std::string origin;   // where it is, for messages: a path, or "<bundle>:<entry>"
  std::string path;     // the object, the symbol file or the bundle
  std::shared_ptr<const util::ZipReader> bundle;
  util::ZipEntry entry;

  // Known once Identify ran.
  bool identified = false;
  std::string gnuBuildId;  // the whole build id (objects only)
  std::string buildId;     // the symbol file's key, its last 16 bytes
  std::optional<Error> unusable;
  // Known once Symbols ran.
  std::optional<Result<symbols::SymbolFile>> symbols;
};

// A source-map file (one JSON object of maps keyed "<module>|<package>|<version>|<path>") or an
// obfuscation name cache.
struct JsonSource {
  std::string module;  // the module it was collected for; "" when not known
  std::string origin;
  std::string path;
  std::shared_ptr<const util::ZipReader> bundle;
  util::ZipEntry entry;
  // Known once Document ran: the parsed file, or why it could not be.
  std::optional<Result<nlohmann::json>> doc;
};

// A place given where source maps were looked for, so that a missing one can be named.
struct MapPlace {
  enum class Where { Bundle, Folder, Project };
  Where where = Where::Folder;
  std::string path;
  // Of a project or module: each module and where its release source map would be.
  std::vector<std::pair<std::string, std::string>> modules;
};

struct DebugInfo {
  std::vector<NativeSource> natives;
  std::vector<JsonSource> maps;
  std::vector<JsonSource> nameCaches;
  std::vector<MapPlace> mapPlaces;
};

// Gathers the debug information of `args` (the working directory when empty): a ZIP is a
// bundle, a folder with AppScope/app.json5 or src/main/module.json5 a project or module
// (collected as `upload` collects it), another folder is searched for *.so, *.symbol,
// *sourcemap*.map, *namecache*.json and QueloraSymbol*.zip, and a file is taken by what it
// holds. A path that is not there or cannot be read is an error naming it.
Result<DebugInfo> Gather(const std::vector<std::string>& args, const GatherOptions& options);

// Reads what identifies a source's build (its build ids, its architecture) once.
void Identify(NativeSource& source);
// The source's symbol file, read (or converted in memory) once.
const Result<symbols::SymbolFile>& Symbols(NativeSource& source);
// The source's JSON document, read and parsed once.
const Result<nlohmann::json>& Document(JsonSource& source);

// Where the source map of `module` was looked for, for the message that it is missing.
std::string LookedForMap(const DebugInfo& info, const std::string& module);

// The text of the file or bundle entry of a source, at most `max_bytes`.
Result<std::string> ReadSource(const std::string& path, const util::ZipReader* bundle,
                               const util::ZipEntry& entry, uint64_t max_bytes);

}  // namespace quelora::crash
