#include "sourcemaps/resolve.hpp"

#include <charconv>
#include <map>
#include <sstream>

#include "platform/file.hpp"
#include "sourcemaps/decode.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "webbuild/candidates.hpp"
#include "webbuild/sourcemap.hpp"

namespace quelora::sourcemaps {
namespace {

constexpr size_t kMaxMapBytes = size_t{1} << 30;

std::optional<uint32_t> positiveNumber(std::string_view text) {
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) return std::nullopt;
  return n;
}

bool isFile(const std::string& path) {
  auto info = platform::Stat(path);
  return info && info->IsRegular();
}

}  // namespace

Result<Frame> ParseFrame(std::string_view text) {
  const size_t second = text.rfind(':');
  const size_t first = second == std::string_view::npos || second == 0
                           ? std::string_view::npos
                           : text.rfind(':', second - 1);
  if (first == std::string_view::npos || first == 0) {
    return Fail("frame " + std::string(text) + " is not <file>:<line>:<column>");
  }
  const auto line = positiveNumber(text.substr(first + 1, second - first - 1));
  const auto column = positiveNumber(text.substr(second + 1));
  if (!line || !column) {
    return Fail("frame " + std::string(text) + ": line and column must be numbers counted from 1");
  }
  return Frame{std::string(text.substr(0, first)), *line, *column};
}

Result<std::string> MapForFile(const std::string& js_path, std::ostream& err) {
  Result<webbuild::SourceMapDeclaration> declared = webbuild::ReadSourceMapDeclaration(js_path);
  if (!declared) return Fail(declared.error());
  if (auto target = webbuild::DeclaredMapPath(js_path, declared->value);
      target && isFile(*target)) {
    return *target;
  }
  Result<std::string> abs = webbuild::AbsPath(js_path);
  if (!abs) return Fail(abs.error());
  if (!declared->name.empty()) {
    webbuild::CandidateSettings settings;
    settings.SourceMap = true;
    std::vector<std::string> extraction;
    std::ostringstream quiet;
    const webbuild::Candidates found =
        webbuild::FilesFromArgs({util::DirName(*abs)}, extraction, settings, quiet, err);
    for (size_t i = 0; i < found.Files.size() && i < found.PairedWith.size(); ++i) {
      if (found.PairedWith[i] == *abs) return found.Files[i].Path;
    }
  }
  if (declared->value.empty()) return Fail(js_path + " names no source map (sourceMappingURL)");
  return Fail("no source map found for " + js_path + " (sourceMappingURL=" + declared->value + ")");
}

std::vector<Resolved> ResolveFrames(const std::vector<std::string>& frames,
                                    const std::string& map_path, std::ostream& err) {
  std::map<std::string, Result<SourceMap>> maps;  // by path, read once
  auto load = [&](const std::string& path) -> const Result<SourceMap>& {
    auto it = maps.find(path);
    if (it != maps.end()) return it->second;
    Result<SourceMap> map = Fail("");
    if (Result<std::string> text = util::ReadWholeFile(path, kMaxMapBytes); !text) {
      map = Fail(text.error());
    } else {
      SourceMap decoded = DecodeSourceMap(*text);
      if (!decoded.errors.empty()) {
        map = Fail(path + ": " + decoded.errors.front());
      } else {
        map = std::move(decoded);
      }
    }
    return maps.emplace(path, std::move(map)).first->second;
  };

  std::map<std::string, Result<std::string>> found;  // map of each file, looked up once
  std::vector<Resolved> out;
  for (const std::string& text : frames) {
    Resolved r;
    r.frame = text;
    Result<Frame> frame = ParseFrame(text);
    if (!frame) {
      r.error = frame.error().message();
      out.push_back(std::move(r));
      continue;
    }
    if (map_path.empty() && !found.contains(frame->file)) {
      found.emplace(frame->file, MapForFile(frame->file, err));
    }
    const Result<std::string> path = map_path.empty() ? found.at(frame->file) : map_path;
    if (!path) {
      r.error = path.error().message();
      out.push_back(std::move(r));
      continue;
    }
    r.map = *path;
    const Result<SourceMap>& map = load(*path);
    if (!map) {
      r.error = map.error().message();
      out.push_back(std::move(r));
      continue;
    }
    const Mapping* m = FindMapping(*map, frame->line - 1, frame->column - 1);
    if (m != nullptr && m->source >= 0) {
      r.mapped = true;
      r.source = map->sources[static_cast<size_t>(m->source)];
      r.line = m->line + 1;
      r.column = m->column + 1;
      if (m->name >= 0) r.name = map->names[static_cast<size_t>(m->name)];
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace quelora::sourcemaps
