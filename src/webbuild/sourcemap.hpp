#pragma once
// Source-mapping analysis: which JavaScript file declares which source map.
//
// A JavaScript file names its source map in a comment such as
//   //# sourceMappingURL=app.js.map
// While the candidates are gathered, every JavaScript file is scanned for that comment. A
// source map found at exactly the path a file declares (a relative value, resolved against
// the file's folder) belongs to that file; any other source map is paired by its base name
// with the file that declared that name last, as maps moved by a build step still are.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quelora::webbuild {

// A line and its terminator must fit in this many bytes (a last line without terminator: one
// byte less). Reading stops quietly at a longer line.
inline constexpr size_t kSourceMapLineLimit = 655360;

// What a JavaScript file declares: the value as written (trimmed of white space) and its
// mapping-file name, the value's last "/"-separated segment.
struct SourceMapDeclaration {
  std::string value;
  std::string name;
};

// The declaration of the JavaScript file at `js_path`: the first line from the top that yields
// a non-empty name decides. Both empty when the file declares none; an error when the file
// cannot be opened, or when a read fails before a declaration was found.
Result<SourceMapDeclaration> ReadSourceMapDeclaration(const std::string& js_path);

// The mapping-file name of ReadSourceMapDeclaration.
Result<std::string> buildSourceMapping(const std::string& js_path);

// What one line declares ("" when nothing): the last "sourceMappingURL" in the line (else the
// last "sourceURL"), the first "=" after it, the text after that trimmed of white space.
std::string MappingValueInLine(std::string_view line);
// MappingValueInLine cut after its last "/".
std::string MappingNameInLine(std::string_view line);

// The absolute, cleaned path that a declared value names when it is a relative path: resolved
// against the folder of the JavaScript file at `js_path`. Nothing for a value with a scheme
// ("data:", "http:", ...), an absolute or empty one, or when no absolute path can be made.
std::optional<std::string> DeclaredMapPath(const std::string& js_path, std::string_view value);

// The JavaScript name of `js_path` relative to the walked `root`: both made absolute (against
// the working directory) and cleaned; "" when the file's path does not begin with the root's
// (a byte comparison); otherwise the rest with its leading separators removed. Paths use "/"
// here, so nothing else needs rewriting. When a path cannot be made absolute, `js_path` itself.
std::string getMappingJsName(const std::string& root, const std::string& js_path);

// The absolute, cleaned form of `path`, relative paths taken from the working directory.
Result<std::string> AbsPath(const std::string& path);

}  // namespace quelora::webbuild
