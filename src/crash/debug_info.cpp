#include "crash/debug_info.hpp"

#include <istream>
#include <new>

#include "base/strings.hpp"
#include "harmony/collect.hpp"
#include "harmony/harmonyosnext.hpp"
#include "harmony/jobs.hpp"
#include "harmony/layout.hpp"
#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "symbols/address_lookup.hpp"
#include "symbols/inspect.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/walk.hpp"

namespace quelora::crash {
namespace {

constexpr uint64_t kMaxJsonBytes = uint64_t{1} << 30;
// A bundle's symbol file is read into memory whole, whatever size its entry declares.
constexpr uint64_t kMaxSymbolBytes = uint64_t{2} << 30;
// A symbol file's header lines lie well inside this.
constexpr uint64_t kHeaderBytes = 64 * 1024;

enum class Kind { None, Bundle, Object, SymbolFile, SourceMap, NameCache };

// What a file is by its name alone, as a folder's files are picked: the names the collection
// and the build tools give them.
Kind kindByName(std::string_view name) {
  const std::string lower = base::ToLowerAscii(name);
  if (lower.ends_with(".so")) return Kind::Object;
  if (lower.ends_with(".symbol")) return Kind::SymbolFile;
  if (lower.ends_with(".map") && lower.find("sourcemap") != std::string::npos) {
    return Kind::SourceMap;
  }
  if (lower.ends_with(".json") && lower.find("namecache") != std::string::npos) {
    return Kind::NameCache;
  }
  if (lower.ends_with(".zip") && lower.starts_with("quelorasymbol")) return Kind::Bundle;
  return Kind::None;
}

// What a file named on the command line is: by its first bytes, then by its name, then by the
// keys a source map or a name cache holds.
Kind kindOfFile(std::string_view name, std::string_view head) {
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) return Kind::Bundle;
  if (head.starts_with("\x7f"
                       "ELF")) {
    return Kind::Object;
  }
  if (head.starts_with("Version: ")) return Kind::SymbolFile;
  if (const Kind k = kindByName(name); k == Kind::SourceMap || k == Kind::NameCache) return k;
  if (head.find("\"mappings\"") != std::string_view::npos) return Kind::SourceMap;
  if (head.find("\"IdentifierCache\"") != std::string_view::npos ||
      head.find("\"MemberMethodCache\"") != std::string_view::npos) {
    return Kind::NameCache;
  }
  return Kind::None;
}

Result<std::string> readStart(const std::string& path, uint64_t count) {
  auto in = util::OpenFileForReading(path);
  if (!in) return Fail(in.error());
  std::string bytes(count, '\0');
  (*in)->read(bytes.data(), static_cast<std::streamsize>(count));
  if ((*in)->bad()) return Fail("read " + path + ": read error");
  bytes.resize(static_cast<size_t>((*in)->gcount()));
  return bytes;
}

struct SymbolHeader {
  std::string buildId;
  std::string arch;
  std::string sourceFile;
};

// The header lines at the start of a symbol file's text.
Result<SymbolHeader> readSymbolHeader(std::string_view start, const std::string& origin) {
  size_t end = 0;
  for (size_t nl; (nl = start.find('\n', end)) != std::string_view::npos; end = nl + 1) {
    if (start.substr(end, nl - end).find('\t') != std::string_view::npos) break;
  }
  Result<symbols::SymbolFile> header = symbols::ReadSymbolFile(start.substr(0, end));
  bool has_key = false;
  SymbolHeader h;
  if (header) {
    for (const auto& [key, value] : header->header) {
      if (key == "SHA-1") {
        has_key = true;
        h.buildId = base::ToLowerAscii(value);
      }
      if (key == "Arch") h.arch = value;
      if (key == "Source File") h.sourceFile = value;
    }
  }
  if (!has_key) return Fail(origin + ": not a symbol file (no SHA-1 header line)");
  return h;
}

// "<module>&<package>&..." names its module first.
std::string moduleOfEntry(std::string_view file_name) {
  const size_t amp = file_name.find('&');
  return amp == std::string_view::npos ? "" : std::string(file_name.substr(0, amp));
}

class Gatherer {
 public:
  Gatherer(DebugInfo& info, const GatherOptions& options) : info_(info), options_(options) {}

  Result<void> Add(const std::string& arg, const std::string& cwd) {
    const std::string abs = util::IsAbsPath(arg) ? arg : util::JoinPath(cwd, arg);
    Result<platform::FileInfo> st = platform::Stat(abs);
    if (!st) return Fail(st.error());
    if (st->IsDir()) {
      if (harmony::IdentifyProjectRoot(abs) || harmony::IdentifyModuleRoot(abs)) {
        AddProject(abs);
      } else {
        AddFolder(abs);
      }
      return {};
    }
    if (!st->IsRegular()) return Fail(arg + ": not a regular file or folder");
    Result<std::string> head = readStart(abs, kHeaderBytes);
    if (!head) return Fail(head.error());
    switch (kindOfFile(util::BaseName(abs), *head)) {
      case Kind::Bundle:
        return AddBundle(abs);
      case Kind::Object:
        AddObject(abs, "");
        return {};
      case Kind::SymbolFile:
        return AddSymbolFile(abs, *head);
      case Kind::SourceMap:
        info_.maps.push_back({"", abs, abs, nullptr, {}, std::nullopt});
        return {};
      case Kind::NameCache:
        info_.nameCaches.push_back({"", abs, abs, nullptr, {}, std::nullopt});
        return {};
      case Kind::None:
        break;
    }
    return Fail(arg +
                ": not an upload bundle, shared object, symbol file, source map or name cache");
  }

 private:
  // A project or a module: what `upload` would collect from it, planned and not copied.
  void AddProject(const std::string& abs) {
    harmony::CollectOption option;
    option.SourceMap = option.NameCache = option.Symbol = true;
    option.Product = options_.product;
    option.Target = options_.target;
    // Collect's failure ("no files to collect") is logged with the places it looked in; each
    // frame then says what it lacks.
    if (Result<harmony::Collection> c = harmony::Collect({abs}, option, "", nullptr)) {
      for (const harmony::FileCopy& f : c->Copies) {
        const std::string file(util::BaseName(f.Entry.str(), util::PathStyle::Posix));
        JsonSource s{moduleOfEntry(file), f.Source, f.Source, nullptr, {}, std::nullopt};
        (f.Kind == harmony::kSourceMapKind ? info_.maps : info_.nameCaches).push_back(s);
      }
      for (const harmony::SharedObject& o : c->SharedObjects) AddObject(o.FilePath, o.Arch);
    }
    MapPlace place{MapPlace::Where::Project, abs, {}};
    auto note = [&](const std::string& dir) {
      std::optional<harmony::HModule> m = harmony::IdentifyModuleRoot(dir);
      if (!m) return;
      const std::string task = m->Type == "har" ? "HarCompileArkTS" : "CompileArkTS";
      const std::string& p = options_.product;
      const std::string& t = options_.target;
      place.modules.emplace_back(
          m->Name, util::JoinPath(dir, "build/" + p + "/cache/" + t + "/" + t + "@" + task +
                                           "/esmodule/release/sourceMaps.map"));
    };
    if (harmony::IdentifyProjectRoot(abs)) {
      for (const auto& entry : harmony::GetAppModules(abs)) {
        if (!entry) continue;
        const std::string dir =
            util::JoinPath(abs, entry->srcPath.empty() ? entry->name : entry->srcPath);
        // Read only inside the project, as the collection reads.
        if (util::IsWithin(abs, dir)) note(dir);
      }
    } else {
      note(abs);
    }
    info_.mapPlaces.push_back(std::move(place));
  }

  // A folder that is no project: its debug files picked by name.
  void AddFolder(const std::string& abs) {
    info_.mapPlaces.push_back({MapPlace::Where::Folder, abs, {}});
    auto walked = util::WalkTree(
        abs,
        [&](const std::string& path, const platform::FileInfo* st,
            const Error* err) -> Result<util::WalkAction> {
          if (err != nullptr) {
            logger::Warn("cannot read ", path, ": ", *err);
            return util::WalkAction::Continue;
          }
          if (!st->IsRegular()) return util::WalkAction::Continue;
          const std::string_view name = util::BaseName(path);
          Result<void> added;
          switch (kindByName(name)) {
            case Kind::Object: {
              const std::string folder(util::BaseName(util::DirName(path)));
              AddObject(path, harmony::isValidArch(folder) ? folder : "");
              break;
            }
            case Kind::SymbolFile:
              if (Result<std::string> head = readStart(path, kHeaderBytes); head) {
                added = AddSymbolFile(path, *head);
              } else {
                added = Fail(head.error());
              }
              break;
            case Kind::SourceMap:
              info_.maps.push_back({"", path, path, nullptr, {}, std::nullopt});
              break;
            case Kind::NameCache:
              info_.nameCaches.push_back({"", path, path, nullptr, {}, std::nullopt});
              break;
            case Kind::Bundle:
              added = AddBundle(path);
              break;
            case Kind::None:
              break;
          }
          if (!added) logger::Warn("left out: ", added.error());
          return util::WalkAction::Continue;
        });
    if (!walked) logger::Warn("cannot search ", abs, ": ", walked.error());
  }

  void AddObject(const std::string& path, const std::string& arch) {
    NativeSource s;
    s.form = NativeSource::Form::Object;
    s.library = std::string(util::BaseName(path));
    s.arch = arch;
    s.origin = s.path = path;
    info_.natives.push_back(std::move(s));
  }

  Result<void> AddSymbolFile(const std::string& path, std::string_view head) {
    Result<SymbolHeader> h = readSymbolHeader(head, path);
    if (!h) return Fail(h.error());
    NativeSource s;
    s.form = NativeSource::Form::SymbolFile;
    // Made on either system: a Windows name takes both separators.
    const std::string_view source = util::BaseName(h->sourceFile, util::PathStyle::Windows);
    std::string_view name = util::BaseName(path);
    if (name.ends_with(".symbol")) name.remove_suffix(7);
    s.library = source.ends_with(".so") ? std::string(source) : std::string(name) + ".so";
    s.arch = h->arch;
    s.origin = s.path = path;
    s.identified = true;
    s.buildId = h->buildId;
    info_.natives.push_back(std::move(s));
    return {};
  }

  Result<void> AddBundle(const std::string& path) {
    Result<util::ZipReader> zip = util::ZipReader::Open(path);
    if (!zip) return Fail(zip.error());
    auto bundle = std::make_shared<const util::ZipReader>(std::move(*zip));
    info_.mapPlaces.push_back({MapPlace::Where::Bundle, path, {}});
    const std::string symbol_dir = std::string(harmony::kSymbolKind) + "/";
    const std::string map_dir = std::string(harmony::kSourceMapKind) + "/";
    const std::string cache_dir = std::string(harmony::kNameCacheKind) + "/";
    for (const util::ZipEntry& e : bundle->Entries()) {
      const std::string_view name = e.name;
      if (name.ends_with('/')) continue;  // a folder
      const std::string origin = path + ":" + e.name;
      if (name.starts_with(symbol_dir) && name.ends_with(".symbol")) {
        // "hSymbol/<module>&<package>&<arch>&<library without .so>.symbol"
        std::string_view file = name.substr(symbol_dir.size());
        file.remove_suffix(7);
        const size_t last = file.rfind('&');
        NativeSource s;
        s.form = NativeSource::Form::BundleEntry;
        s.library = std::string(file.substr(last == std::string_view::npos ? 0 : last + 1)) + ".so";
        if (last != std::string_view::npos) {
          const std::string_view before = file.substr(0, last);
          const std::string arch(before.substr(before.rfind('&') + 1));
          if (harmony::isValidArch(arch)) s.arch = arch;
        }
        s.origin = origin;
        s.path = path;
        s.bundle = bundle;
        s.entry = e;
        info_.natives.push_back(std::move(s));
      } else if (name.starts_with(map_dir) || name.starts_with(cache_dir)) {
        const bool map = name.starts_with(map_dir);
        const std::string_view file = name.substr((map ? map_dir : cache_dir).size());
        JsonSource s{moduleOfEntry(file), origin, path, bundle, e, std::nullopt};
        (map ? info_.maps : info_.nameCaches).push_back(std::move(s));
      }
    }
    return {};
  }

  DebugInfo& info_;
  const GatherOptions& options_;
};

}  // namespace

Result<DebugInfo> Gather(const std::vector<std::string>& args, const GatherOptions& options) {
  Result<std::string> cwd = platform::WorkingDir();
  if (!cwd) return Fail(cwd.error());
  DebugInfo info;
  Gatherer gatherer(info, options);
  const std::vector<std::string> places = args.empty() ? std::vector<std::string>{*cwd} : args;
  for (const std::string& arg : places) {
    if (Result<void> r = gatherer.Add(arg, *cwd); !r) return Fail(r.error());
  }
  return info;
}

Result<std::string> ReadSource(const std::string& path, const util::ZipReader* bundle,
                               const util::ZipEntry& entry, uint64_t max_bytes) {
  if (bundle != nullptr) return bundle->Read(entry, max_bytes);
  return util::ReadWholeFile(path, max_bytes);
}

void Identify(NativeSource& source) {
  if (source.identified) return;
  source.identified = true;
  if (source.form == NativeSource::Form::Object) {
    Result<symbols::ObjectIdentity> id = symbols::Identify(source.path);
    if (!id) {
      source.unusable = id.error();
      return;
    }
    source.gnuBuildId = id->gnuBuildId;
    source.buildId = id->buildId;
    if (source.arch.empty()) source.arch = std::string(symbols::ArchForMachine(id->machine));
    return;
  }
  Result<std::string> head = source.bundle->ReadStart(source.entry, kHeaderBytes);
  if (!head) {
    source.unusable = head.error();
    return;
  }
  Result<SymbolHeader> h = readSymbolHeader(*head, source.origin);
  if (!h) {
    source.unusable = h.error();
    return;
  }
  source.buildId = h->buildId;
  if (source.arch.empty()) source.arch = h->arch;
}

const Result<symbols::SymbolFile>& Symbols(NativeSource& source) {
  if (source.symbols) return *source.symbols;
  if (source.form != NativeSource::Form::BundleEntry) {
    source.symbols = symbols::LoadSymbolFile(source.path);
    return *source.symbols;
  }
  Result<std::string> text = source.bundle->Read(source.entry, kMaxSymbolBytes);
  if (!text) {
    source.symbols = Fail(text.error());
  } else if (Result<symbols::SymbolFile> file = symbols::ReadSymbolFile(*text); !file) {
    source.symbols = Fail(source.origin + ": not a symbol file: " + file.error().message());
  } else {
    source.symbols = std::move(file);
  }
  return *source.symbols;
}

const Result<nlohmann::json>& Document(JsonSource& source) {
  if (source.doc) return *source.doc;
  Result<std::string> text =
      ReadSource(source.path, source.bundle.get(), source.entry, kMaxJsonBytes);
  if (!text) {
    source.doc = Fail(text.error());
    return *source.doc;
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  } catch (const std::bad_alloc&) {
    source.doc = Fail(source.origin + ": too large to read into memory");
    return *source.doc;
  }
  if (doc.is_discarded() || !doc.is_object()) {
    source.doc = Fail(source.origin + ": not a JSON object");
  } else {
    source.doc = std::move(doc);
  }
  return *source.doc;
}

std::string LookedForMap(const DebugInfo& info, const std::string& module) {
  std::string out;
  auto add = [&out](const std::string& text) { out += (out.empty() ? "" : "; ") + text; };
  for (const MapPlace& p : info.mapPlaces) {
    switch (p.where) {
      case MapPlace::Where::Bundle:
        add(std::string(harmony::kSourceMapKind) + "/" + module + "&<package>&sourceMaps.map in " +
            p.path);
        break;
      case MapPlace::Where::Folder:
        add("a file named *sourcemap*.map below " + p.path);
        break;
      case MapPlace::Where::Project: {
        bool found = false;
        for (const auto& [name, map] : p.modules) {
          if (name == module) {
            add(map);
            found = true;
          }
        }
        if (!found) add("module " + module + " in the project or module at " + p.path);
        break;
      }
    }
  }
  return out.empty() ? "no project, bundle or folder was given" : out;
}

}  // namespace quelora::crash
