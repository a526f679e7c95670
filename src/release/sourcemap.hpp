#pragma once
// Source-mapping analysis: which JavaScript file declares which source map.
//
// A JavaScript file names its source map in a comment such as
//   //# sourceMappingURL=app.js.map
// While the candidates are gathered, every JavaScript file is scanned for that comment and its
// path relative to the walked root is recorded against the declared file name; afterwards each
// source map whose base name was declared gets that JavaScript name as its JsName.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quelora::release {

// A line and its terminator must fit in this many bytes (a last line without terminator: one
// byte less). Reading stops quietly at a longer line.
inline constexpr size_t kSourceMapLineLimit = 655360;

// Mapping-file name (the last "/"-separated segment of the declared value) -> JavaScript name
// ("/"-separated path relative to the walked root). Keys compare byte for byte; recording a
// key again replaces its value.
using PairingTable = std::map<std::string, std::string>;

// The mapping-file name that the JavaScript file at `jsPath` declares: the first line from the
// top that yields one decides. Empty when the file declares none; an error only when the file
// cannot be opened.
Result<std::string> buildSourceMapping(const std::string& jsPath);

// What one line declares ("" when nothing): the last "sourceMappingURL" in the line (else the
// last "sourceURL"), the first "=" after it, the text after that trimmed of white space and cut
// after its last "/".
std::string mappingNameInLine(std::string_view line);

// The JavaScript name of `jsPath` relative to the walked `root`: both made absolute (against
// the working directory) and cleaned; "" when the file's path does not begin with the root's
// (a byte comparison); otherwise the rest with its leading separators removed. Paths use "/"
// here, so nothing else needs rewriting. When a path cannot be made absolute, `jsPath` itself.
std::string getMappingJsName(const std::string& root, const std::string& jsPath);

// The absolute, cleaned form of `path`, relative paths taken from the working directory.
Result<std::string> absPath(const std::string& path);

}  // namespace quelora::release
